// Launcher.exe: no command line, no configuration, no visible window. It
// sets its error mode and hardens the DLL search first, before anything can
// touch the disc or load a library (where the search can't be narrowed, the
// system DLLs its window and message box load by name are loaded first from
// System32), then lets Form1 run the launcher, each file it loads or starts
// checked against the file list it carries, if any.
#include <windows.h>

#include "launcher/FileList.h"
#include "launcher/FileListCheck.h"
#include "launcher/win32/FileListSlot.h"
#include "launcher/win32/Form1.h"
#include "platform/win32/DiscFolder.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/SystemLibraryPreload.h"
#include "platform/win32/Win32Actions.h"
#include "platform/win32/Win32DiscFiles.h"
#include "platform/win32/Win32HashingWorker.h"
#include "platform/win32/Win32Platform.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  // A disc taken out during the probe's waits, or a sector that can't be
  // read, fails the call that met it, which the launcher reports in its own
  // words, rather than raising Windows' "There is no disk in the drive" box.
  // What it starts gets the default mode back (CREATE_DEFAULT_ERROR_MODE).
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  launcher::win32::PreloadSystemLibraries(launcher::win32::HardenLibrarySearch());
  const auto folder = launcher::win32::DiscFolder::OfThisProgram();
  launcher::win32::Win32Platform platform;
  launcher::win32::Win32Actions actions(folder);
  launcher::win32::Win32DiscFiles files(folder);
  // Before the files it hashes are held, so it ends after they are let go.
  launcher::win32::Win32HashingWorker hashing;
  launcher::FileListCheck checked(actions, files, hashing,
                                  launcher::ReadFileList(launcher::win32::FileListSlot()));
  return launcher::win32::RunForm1(instance, platform, checked);
}
