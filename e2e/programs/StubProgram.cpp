// One program for every role the launcher starts (Kestrin_64.exe,
// Kestrin_32.exe, res\Quorvel.exe, res\Drassil.exe): the runner copies it
// under each name. It logs how it was started, then, if its file name is
// listed in E2E_MBMODEL_WRITERS (semicolon-separated), records "MBModel"
// under HKLM\SOFTWARE\VORTANEX as E2E_MBMODEL says:
//   "sz:<text>"   a text value (may be empty)
//   "dword:<n>"   a number value
// Its "end" line tells whether that worked, so a scenario can't pass on a
// value that was never written.
#include <windows.h>

#include <cwchar>
#include <string>

#include "../doubles/EventLog.h"

namespace {

std::wstring FileName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool ListedIn(const std::wstring& list, const std::wstring& name) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    const std::wstring item = list.substr(start, end - start);
    if (!item.empty() && _wcsicmp(item.c_str(), name.c_str()) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::wstring WriteModel(const std::wstring& how) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VORTANEX", 0, nullptr, 0,
                                   KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return L"create failed " + std::to_wstring(status);
  if (how.rfind(L"sz:", 0) == 0) {
    const std::wstring text = how.substr(3);
    status = RegSetValueExW(key, L"MBModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  } else if (how.rfind(L"dword:", 0) == 0) {
    const DWORD number = static_cast<DWORD>(wcstoul(how.c_str() + 6, nullptr, 0));
    status = RegSetValueExW(key, L"MBModel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof number);
  } else {
    status = ERROR_INVALID_PARAMETER;
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? L"ok" : L"set failed " + std::to_wstring(status);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // -1: the starter left the show mode to the program.
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

  FILETIME created{}, exited{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);

  wchar_t cwd[32768];
  const DWORD cwdLength = GetCurrentDirectoryW(32768, cwd);
  const std::wstring path = e2e::ModulePath(nullptr);
  const std::wstring name = FileName(path);

  e2e::Log({{L"src", L"program"},
            {L"ev", L"start"},
            {L"name", name},
            {L"path", path},
            {L"show", std::to_wstring(show)},
            {L"cwd", std::wstring(cwd, cwdLength)},
            {L"created", e2e::Number(e2e::FileTimeMs(created))},
            {L"cmdline", GetCommandLineW()}});

  std::wstring wrote = L"-";
  const std::wstring how = e2e::Environment(L"E2E_MBMODEL");
  if (!how.empty() && ListedIn(e2e::Environment(L"E2E_MBMODEL_WRITERS"), name))
    wrote = WriteModel(how);

  e2e::Log({{L"src", L"program"}, {L"ev", L"end"}, {L"name", name}, {L"mbmodel", wrote}});
  return 0;
}
