// The folder that holds Launcher.exe. Components and the programs the
// launcher starts are found only here, never through the current directory,
// PATH or the system folders, so a file of the same name planted elsewhere is
// never loaded or run.
#pragma once

#include <string>

namespace launcher::win32 {

// Always with its trailing backslash (C:\Disc\, D:\, \\?\Volume{...}\).
// Throws LauncherError when Windows can't tell.
const std::wstring& LauncherFolder();

}  // namespace launcher::win32
