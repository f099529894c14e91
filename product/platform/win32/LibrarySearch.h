// Keeps DLLs from being picked up from places an attacker can write to.
//
// HardenLibrarySearch runs first thing at start-up: it takes the current
// directory out of the DLL search path and, where Windows has
// SetDefaultDllDirectories (Windows 8, or 7/Vista with KB2533623), limits
// the default search to System32. XP SP3 lacks the latter, so it is looked up
// at run time rather than imported. It returns where the search now starts,
// for what must be loaded from System32 ahead of the window
// (SystemLibraryPreload.h).
#pragma once

#include <windows.h>

#include "platform/SystemLibraryPreload.h"

namespace launcher::win32 {

DllSearch HardenLibrarySearch() noexcept;

// LoadLibraryExW flags for a DLL named by its full path: the DLL's own folder
// and System32 for its dependencies where Windows understands the
// LOAD_LIBRARY_SEARCH_* flags, the altered search path otherwise.
DWORD FullPathLoadFlags() noexcept;

}  // namespace launcher::win32
