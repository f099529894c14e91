#include "preview/win32/ThisPc.h"

#include <windows.h>

#include "platform/win32/FunctionLookup.h"
#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {
namespace {

// Not in the XP headers the build uses.
constexpr int kTokenElevation = 20;
constexpr WORD kArchitectureAmd64 = 9;
constexpr WORD kArchitectureArm64 = 12;

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
using GetNativeSystemInfoFunction = void(WINAPI*)(SYSTEM_INFO*);

bool IsAdministrator() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &administrators) == FALSE) {
    return false;
  }
  const UniqueHandle<PSID, &::FreeSid> sid(administrators);
  BOOL member = FALSE;
  return ::CheckTokenMembership(nullptr, sid.Get(), &member) != FALSE && member != FALSE;
}

}  // namespace

ThisWindows RunningWindows() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  // GetVersionEx would tell a shimmed version; ntdll's answer is the real one.
  const auto rtlGetVersion =
      LookUpLoadedFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
    ::GetVersionExW(&version);
  }
  SYSTEM_INFO system{};
  const auto nativeInfo =
      LookUpLoadedFunction<GetNativeSystemInfoFunction>(L"kernel32.dll", "GetNativeSystemInfo");
  if (nativeInfo != nullptr) {
    nativeInfo(&system);
  } else {
    ::GetSystemInfo(&system);
  }
  // An ARM64 Windows runs x64 and x86 programs as an x64 one does.
  const WORD architecture = system.wProcessorArchitecture;
  const bool x64 = architecture == kArchitectureAmd64 || architecture == kArchitectureArm64;
  return {version.dwMajorVersion, version.dwMinorVersion, x64 ? Machine::X64 : Machine::X86};
}

bool IsElevated() {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == FALSE) return false;
  const UniqueKernelHandle owned(token);
  DWORD elevated = 0;
  DWORD size = 0;
  if (::GetTokenInformation(owned.Get(), static_cast<TOKEN_INFORMATION_CLASS>(kTokenElevation),
                            &elevated, sizeof(elevated), &size) != FALSE) {
    return elevated != 0;
  }
  // Windows before Vista has no elevation: an administrator has every right.
  return IsAdministrator();
}

std::vector<std::wstring> CdDriveRoots() {
  std::vector<std::wstring> roots;
  wchar_t drives[26 * 4 + 1] = {};
  const DWORD length = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(drives) - 1), drives);
  if (length == 0 || length >= std::size(drives)) return roots;
  for (const wchar_t* root = drives; *root != L'\0'; root += ::lstrlenW(root) + 1) {
    if (::GetDriveTypeW(root) == DRIVE_CDROM) roots.emplace_back(root);
  }
  return roots;
}

}  // namespace launcher::win32
