#include "platform/win32/LauncherFolder.h"

#include <windows.h>

#include "platform/FolderPath.h"
#include "platform/LauncherError.h"

namespace launcher::win32 {
namespace {

std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const auto capacity = static_cast<DWORD>(path.size());
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), capacity);
    if (length == 0)
      throw LauncherError(::GetLastError(), "The launcher's own path could not be read");
    // A full buffer means the path may have been cut short (XP doesn't say so
    // through the last error), so try again with more room.
    if (length < capacity) {
      path.resize(length);
      return path;
    }
    if (path.size() >= 32768)
      throw LauncherError(ERROR_INSUFFICIENT_BUFFER, "The launcher's own path is too long");
    path.resize(path.size() * 2);
  }
}

}  // namespace

const std::wstring& LauncherFolder() {
  static const std::wstring folder = FolderOfFile(ExecutablePath());
  return folder;
}

}  // namespace launcher::win32
