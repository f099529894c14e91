// Apart from DiscFolder.cpp, so that Launcher.exe, which never names a
// folder, doesn't carry this.
#include <windows.h>

#include "platform/FolderPath.h"
#include "platform/LauncherError.h"
#include "platform/win32/DiscFolder.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {
namespace {

std::wstring FullPath(std::wstring_view path) {
  const std::wstring terminated(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const auto capacity = static_cast<DWORD>(full.size());
    const DWORD length = ::GetFullPathNameW(terminated.c_str(), capacity, full.data(), nullptr);
    if (length == 0) {
      const DWORD error = ::GetLastError();
      const std::string name = ToUtf8(path);
      throw LauncherError(error, name + " is no usable folder", name);
    }
    if (length < capacity) {
      full.resize(length);
      return full;
    }
    // Too small: `length` is the room needed, terminator included.
    full.resize(length);
  }
}

}  // namespace

DiscFolder DiscFolder::FromPath(std::wstring_view path) {
  // Joining nothing adds the separator only where it is missing.
  return DiscFolder(JoinPath(FullPath(path), L""));
}

}  // namespace launcher::win32
