// Form1, the launcher's only window. Creating it runs the run sequence (its
// load event) before it is ever shown; the sequence's end closes it, which
// ends the message loop and the program. It is never made visible.
#pragma once

#include <windows.h>

#include "platform/Platform.h"

namespace launcher::win32 {

// Returns the program's exit code: 0 after a completed run or the silent
// stop at the privilege gate, 1 after the fatal-error message, which
// RunReportingErrors shows for whatever the run or the window's setup raised.
int RunForm1(HINSTANCE instance, Platform& platform, Actions& actions) noexcept;

}  // namespace launcher::win32
