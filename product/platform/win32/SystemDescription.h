// Windows' own description of an error number, as the fatal-error message
// states it.
#pragma once

#include <windows.h>

#include <string>

namespace launcher::win32 {

// Without the trailing line break and blanks; its %1 inserts are left as they
// are. Empty for ERROR_SUCCESS and for a number Windows has no text for.
std::wstring SystemDescription(DWORD number);

}  // namespace launcher::win32
