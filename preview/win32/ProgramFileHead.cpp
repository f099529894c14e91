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
  DWORD failure = 0;
  const bool whole = ReadProgramHead(program.head, [&](std::span<std::uint8_t> into) {
    DWORD read = 0;
    if (::ReadFile(file.Get(), into.data(), static_cast<DWORD>(into.size()), &read, nullptr) ==
        FALSE) {
      failure = ::GetLastError();
      return std::optional<std::size_t>();
    }
    return std::optional<std::size_t>(read);
  });
  if (!whole) return {failure, {}};
  return program;
}

}  // namespace launcher::win32
