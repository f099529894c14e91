// The real start of a program: by its full path, in a show-window mode,
// with `folder` as its current directory and Windows' default error mode
// rather than the launcher's, without waiting for it; where Windows takes
// it, with the image-load policy that prefers System32
// (platform/StartPolicy.h). The attribute-list functions are looked up at
// run time: XP has none of them.
#pragma once

#include <windows.h>

#include <string>

namespace launcher::win32 {

// 0, with `info` filled, once the program has started; else the Windows
// error of the start that counts. `suspended`: its first thread not yet
// run (CREATE_SUSPENDED).
DWORD StartProcess(const std::wstring& program, const std::wstring& folder, WORD show,
                   bool suspended, PROCESS_INFORMATION& info);

}  // namespace launcher::win32
