#include "platform/win32/LibrarySearch.h"

#include "platform/win32/FunctionLookup.h"

namespace launcher::win32 {

DllSearch HardenLibrarySearch() noexcept {
  ::SetDllDirectoryW(L"");
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDefaultDllDirectories = LookUpLoadedFunction<SetDefaultDllDirectoriesFunction>(
      L"kernel32.dll", "SetDefaultDllDirectories");
  return setDefaultDllDirectories != nullptr &&
                 setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE
             ? DllSearch::System32Only
             : DllSearch::OwnFolderFirst;
}

DWORD FullPathLoadFlags() noexcept {
  // AddDllDirectory came with the same update as the search flags; its
  // presence is the documented way to tell that they are understood.
  static const bool hasSearchFlags =
      LookUpLoadedFunction<void(WINAPI*)()>(L"kernel32.dll", "AddDllDirectory") != nullptr;
  return hasSearchFlags ? DWORD{LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32}
                        : DWORD{LOAD_WITH_ALTERED_SEARCH_PATH};
}

}  // namespace launcher::win32
