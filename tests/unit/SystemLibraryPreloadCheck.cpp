// The Windows half of the system DLLs loaded ahead of the window, run under
// Wine, whose SetDefaultDllDirectories is always there: it takes the path of
// a Windows without it (DllSearch::OwnFolderFirst), then loads each DLL of the
// list by name, as user32 and comctl32 would, and prints where it came from:
// "system32", "elsewhere PATH" (a DLL planted beside this program) or
// "absent". With "--without-preload" it skips the preload, to show what a
// planted DLL does then.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "platform/win32/SystemLibraryPreload.h"

namespace {

bool InFolder(const wchar_t* path, const wchar_t* folder) {
  const std::size_t length = std::wcslen(folder);
  return _wcsnicmp(path, folder, length) == 0 && path[length] == L'\\' &&
         std::wcschr(path + length + 1, L'\\') == nullptr;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const bool preload = !(argc == 2 && std::wcscmp(argv[1], L"--without-preload") == 0);
  ::SetDllDirectoryW(L"");
  if (preload) launcher::win32::PreloadSystemLibraries(launcher::DllSearch::OwnFolderFirst);
  wchar_t system[MAX_PATH];
  if (::GetSystemDirectoryW(system, MAX_PATH) == 0) return 1;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (::GetVersionExW(&version) == FALSE) return 1;
  const auto list = launcher::LibrariesToPreload(launcher::DllSearch::OwnFolderFirst,
                                                 {version.dwMajorVersion, version.dwMinorVersion});
  for (const wchar_t* name : list) {
    const HMODULE module = ::LoadLibraryW(name);
    wchar_t path[MAX_PATH] = L"";
    if (module == nullptr) {
      std::wprintf(L"%ls: absent\n", name);
    } else if (::GetModuleFileNameW(module, path, MAX_PATH) != 0 && InFolder(path, system)) {
      std::wprintf(L"%ls: system32\n", name);
    } else {
      std::wprintf(L"%ls: elsewhere %ls\n", name, path);
    }
  }
  return 0;
}
