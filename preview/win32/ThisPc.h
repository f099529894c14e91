// What LauncherPreview asks of this PC beyond the launcher's own reads: the
// Windows it judges program files against, whether it runs elevated, and
// the CD/DVD drives a disc may be in.
#pragma once

#include <string>
#include <vector>

#include "preview/ProgramJudgement.h"

namespace launcher::win32 {

// The real version (no compatibility shim) and the native machine.
ThisWindows RunningWindows();

// False where Windows can't tell, as on Windows XP without an administrator.
bool IsElevated();

// Roots such as L"E:\\" of the drives Windows reports as CD/DVD drives.
std::vector<std::wstring> CdDriveRoots();

}  // namespace launcher::win32
