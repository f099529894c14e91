// Ostrel.dll: the operating system's version numbers, as the launcher's
// edition classifier reads them. Each function takes no arguments and returns
// a 32-bit integer.
//
// The numbers come from RtlGetVersion, which compatibility shims don't change
// (GetVersionEx reports what a shim or a missing manifest makes it report).
// Windows 9x and NT 4 lack RtlGetVersion; there GetVersionEx tells the truth.
#include <windows.h>

#include <cstdint>

#include "platform/win32/FunctionLookup.h"

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

struct Version {
  DWORD platformId;
  DWORD major;
  DWORD minor;
  // On the 9x family the major version is in bits 24-31, the minor in bits
  // 16-23 and the build in bits 0-15; on NT the build alone.
  DWORD build;
};

Version QueryVersion() {
  const auto rtlGetVersion =
      launcher::win32::LookUpLoadedFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  OSVERSIONINFOW wide{};
  wide.dwOSVersionInfoSize = sizeof(wide);
  if (rtlGetVersion != nullptr && rtlGetVersion(&wide) == 0) {
    return {wide.dwPlatformId, wide.dwMajorVersion, wide.dwMinorVersion, wide.dwBuildNumber};
  }
  // The ANSI form: the 9x family implements only that one.
  OSVERSIONINFOA ansi{};
  ansi.dwOSVersionInfoSize = sizeof(ansi);
  if (GetVersionExA(&ansi) == FALSE) {
    return {};
  }
  return {ansi.dwPlatformId, ansi.dwMajorVersion, ansi.dwMinorVersion, ansi.dwBuildNumber};
}

std::int32_t Report(DWORD number) { return static_cast<std::int32_t>(number); }

}  // namespace

extern "C" {

std::int32_t WINAPI GetPlatformId() { return Report(QueryVersion().platformId); }
std::int32_t WINAPI GetMajorVersion() { return Report(QueryVersion().major); }
std::int32_t WINAPI GetMinorVersion() { return Report(QueryVersion().minor); }
std::int32_t WINAPI GetBuildNumber() { return Report(QueryVersion().build); }
}
