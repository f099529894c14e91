// Loads the Ostrel.dll given on the command line, asks it for the version
// numbers and prints them beside what RtlGetVersion reports, one
// "name=value" per line, for the runner to compare.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: ostrel_probe <path of Ostrel.dll>\n");
    return 2;
  }
  HMODULE ostrel = LoadLibraryW(argv[1]);
  if (!ostrel) {
    std::fwprintf(stderr, L"cannot load %ls: error %lu\n", argv[1], GetLastError());
    return 3;
  }
  using VersionFunction = int(WINAPI*)();
  const char* const names[] = {"GetPlatformId", "GetMajorVersion", "GetMinorVersion", "GetBuildNumber"};
  for (const char* name : names) {
    const auto function =
        reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(GetProcAddress(ostrel, name)));
    if (!function) {
      std::fwprintf(stderr, L"%hs not exported\n", name);
      return 4;
    }
    std::wprintf(L"ostrel.%hs=%d\n", name, function());
  }

  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!rtlGetVersion || rtlGetVersion(&version) != 0) {
    std::fwprintf(stderr, L"RtlGetVersion failed\n");
    return 5;
  }
  std::wprintf(L"rtl.PlatformId=%lu\nrtl.MajorVersion=%lu\nrtl.MinorVersion=%lu\nrtl.BuildNumber=%lu\n",
               version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion,
               version.dwBuildNumber);
  return 0;
}
