// Loads from System32, by full path, the DLLs that Windows would otherwise
// look for by name in the launcher's own folder once it makes its window or
// a message box (platform/SystemLibraryPreload.h says which, and why). Runs
// after HardenLibrarySearch, before the first window. A DLL that this Windows
// lacks, or that fails to load, is skipped: the run goes on as without it.
// What is loaded stays loaded for the life of the process, on purpose.
#pragma once

#include "platform/SystemLibraryPreload.h"

namespace launcher::win32 {

void PreloadSystemLibraries(DllSearch search) noexcept;

}  // namespace launcher::win32
