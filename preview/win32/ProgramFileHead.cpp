#include "preview/win32/ProgramFileHead.h"

#include <windows.h>

#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

ProgramFile ReadProgramFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {::GetLastError(), {}};
  // CreateProcess reports a folder as access denied.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {ERROR_ACCESS_DENIED, {}};
  const HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return {::GetLastError(), {}};
  const UniqueKernelHandle file(opened);
  ProgramFile program;
  LARGE_INTEGER length{};
  if (::GetFileSizeEx(file.Get(), &length) == FALSE) return {::GetLastError(), {}};
  program.length = static_cast<std::uint64_t>(length.QuadPart);
  // The head, then as much more as its headers say the judgement reads.
  for (std::size_t wanted = kProgramHeadSize; wanted > program.head.size();
       wanted = ProgramHeadNeeded(program.head)) {
    const std::size_t had = program.head.size();
    program.head.resize(wanted);
    DWORD read = 0;
    if (::ReadFile(file.Get(), program.head.data() + had, static_cast<DWORD>(wanted - had), &read,
                   nullptr) == FALSE) {
      return {::GetLastError(), {}};
    }
    program.head.resize(had + read);
    if (read == 0) break;  // the file ends
  }
  return program;
}

}  // namespace launcher::win32
