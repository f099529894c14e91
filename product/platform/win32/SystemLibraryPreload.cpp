#include "platform/win32/SystemLibraryPreload.h"

#include <windows.h>

#include <cwchar>

#include "platform/win32/LibrarySearch.h"

namespace launcher::win32 {
namespace {

// Its answer counts only where SetDefaultDllDirectories is missing, on
// Windows before 8, where GetVersionEx reports the true version.
WindowsVersion RunningVersion() noexcept {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (::GetVersionExW(&version) == FALSE) return {};
  return {version.dwMajorVersion, version.dwMinorVersion};
}

}  // namespace

void PreloadSystemLibraries(DllSearch search) noexcept {
  const PreloadList libraries = LibrariesToPreload(search, RunningVersion());
  if (libraries.count == 0) return;
  wchar_t path[MAX_PATH];
  const UINT folderLength = ::GetSystemDirectoryW(path, MAX_PATH);
  if (folderLength == 0 || folderLength >= MAX_PATH) return;
  for (const wchar_t* name : libraries) {
    const std::size_t nameLength = std::wcslen(name);
    if (folderLength + 1 + nameLength >= MAX_PATH) continue;
    path[folderLength] = L'\\';
    std::wmemcpy(path + folderLength + 1, name, nameLength + 1);
    // Never freed: the later load by name is to find this module loaded.
    ::LoadLibraryExW(path, nullptr, FullPathLoadFlags());
  }
}

}  // namespace launcher::win32
