// Files as the kernel names them (\Device\CdRom0\Disc\Setup.exe): a
// started process's image and a held file, in one form, for the check that
// a start runs the file held (platform/SuspendedProcess.h). Both come from
// the object manager's one name of a file object, on every Windows from XP
// on: ntdll's NtQueryInformationProcess (ProcessImageFileName, the image's
// file object) and NtQueryObject (ObjectNameInformation, the held handle's),
// looked up at run time. Not QueryFullProcessImageNameW with
// GetFinalPathNameByHandleW (Vista on): XP lacks them, and Wine's
// VOLUME_NAME_NT fails (error 2) for a drive its mount manager doesn't know,
// such as the CD the end-to-end suite serves. Each raises LauncherError
// with the Windows error.
#pragma once

#include <windows.h>

#include <string>

namespace launcher::win32 {

std::wstring ImageKernelName(HANDLE process);
std::wstring FileKernelName(HANDLE file);

}  // namespace launcher::win32
