// Launcher.exe: no command line, no configuration, no visible window. It
// hardens the DLL search first, before anything can load a library, then
// lets Form1 run the launcher.
#include <windows.h>

#include "launcher/win32/Form1.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/Win32Platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  launcher::win32::HardenLibrarySearch();
  launcher::win32::Win32Platform platform;
  return launcher::win32::RunForm1(instance, platform);
}
