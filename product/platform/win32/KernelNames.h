// Files as the kernel names them (\Device\HarddiskVolume1\Disc\Setup.exe):
// a started process's image and a held file, in one form, for the check
// that a start runs the file held (platform/SuspendedProcess.h). Both come
// from the same pair of functions, chosen once: on Vista and later
// QueryFullProcessImageNameW (PROCESS_NAME_NATIVE) and
// GetFinalPathNameByHandleW (VOLUME_NAME_NT, FILE_NAME_OPENED: the names
// as opened, so a path through short names stays one); on XP, which has
// neither, ntdll's NtQueryInformationProcess (ProcessImageFileName) and
// NtQueryObject (ObjectNameInformation), which give the same kernel form.
// All four are looked up at run time. Each raises LauncherError with the
// Windows error.
#pragma once

#include <windows.h>

#include <string>

namespace launcher::win32 {

std::wstring ImageKernelName(HANDLE process);
std::wstring FileKernelName(HANDLE file);

}  // namespace launcher::win32
