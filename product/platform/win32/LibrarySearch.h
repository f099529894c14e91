// Keeps DLLs from being picked up from places an attacker can write to.
//
// HardenLibrarySearch runs first thing at start-up: it takes the current
// directory out of the DLL search path and, where Windows has
// SetDefaultDllDirectories (Windows 8, or 7/Vista with KB2533623), limits
// the default search to System32. XP SP3 lacks the latter, so it is looked up
// at run time rather than imported.
#pragma once

#include <windows.h>

namespace launcher::win32 {

void HardenLibrarySearch() noexcept;

// LoadLibraryExW flags for a DLL named by its full path: the DLL's own folder
// and System32 for its dependencies where Windows understands the
// LOAD_LIBRARY_SEARCH_* flags, the altered search path otherwise.
DWORD FullPathLoadFlags() noexcept;

}  // namespace launcher::win32
