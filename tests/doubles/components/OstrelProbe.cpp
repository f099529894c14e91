// Loads the Ostrel.dll given on the command line, asks it for the version
// numbers and prints them, one "name=value" per line, for the runner to
// compare with the Windows it made Wine pose as.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: ostrel_probe <path of Ostrel.dll>\n", stderr);
    return 2;
  }
  HMODULE ostrel = LoadLibraryW(argv[1]);
  if (ostrel == nullptr) {
    std::fprintf(stderr, "cannot load Ostrel.dll: error %lu\n", GetLastError());
    return 3;
  }
  using VersionFunction = int(WINAPI*)();
  const char* const names[] = {"GetPlatformId", "GetMajorVersion", "GetMinorVersion",
                               "GetBuildNumber"};
  for (const char* name : names) {
    const auto function =
        reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(GetProcAddress(ostrel, name)));
    if (function == nullptr) {
      std::fprintf(stderr, "%s not exported\n", name);
      return 4;
    }
    std::printf("%s=%d\n", name, function());
  }
  return 0;
}
