#include "platform/win32/ProgramFileHead.h"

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
  ProgramFile program{0, std::vector<std::uint8_t>(kProgramHeadSize)};
  DWORD read = 0;
  if (::ReadFile(file.Get(), program.head.data(), static_cast<DWORD>(program.head.size()), &read,
                 nullptr) == FALSE) {
    return {::GetLastError(), {}};
  }
  program.head.resize(read);
  return program;
}

}  // namespace launcher::win32
