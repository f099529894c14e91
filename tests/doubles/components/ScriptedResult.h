// The results a test double returns, set per scenario: E2E_<Function> holds
// a comma-separated list ("0,1", "0x10000", "-5"); call n returns entry n and
// the last entry repeats. An unset variable answers 0. Every call is logged
// with the library's name, the function, the result and the file the library
// was loaded from; the load with the error mode of the process that loaded
// it (the launcher's).
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/doubles/stand-in/EventLog.h"

namespace e2e {

inline HMODULE g_library = nullptr;

inline int ScriptedResult(const wchar_t* library, const wchar_t* function, int& calls) {
  const std::wstring script = standin::Environment((std::wstring(L"E2E_") + function).c_str());
  std::vector<int> results;
  for (const wchar_t* p = script.c_str(); *p != L'\0';) {
    wchar_t* end = nullptr;
    const long long value = wcstoll(p, &end, 0);
    if (end == p) break;
    // Kept as 32 bits, so 0x10000 and -5 both arrive as written.
    results.push_back(static_cast<int>(static_cast<unsigned int>(value)));
    p = *end == L',' ? end + 1 : end;
  }
  const auto index = static_cast<size_t>(calls++);
  const int result =
      results.empty() ? 0 : results[index < results.size() ? index : results.size() - 1];
  standin::Log({{L"src", library},
                {L"ev", L"call"},
                {L"fn", function},
                {L"ret", std::to_wstring(result)},
                {L"path", standin::ModulePath(g_library)}});
  return result;
}

inline void LogLoad(const wchar_t* library, HMODULE module) {
  g_library = module;
  // XP has no GetErrorMode: setting a mode returns the one before.
  const UINT errorMode = SetErrorMode(0);
  SetErrorMode(errorMode);
  standin::Log({{L"src", library},
                {L"ev", L"load"},
                {L"path", standin::ModulePath(module)},
                {L"errormode", std::to_wstring(errorMode)}});
}

}  // namespace e2e

#define E2E_SCRIPTED_FUNCTION(library, name)                    \
  extern "C" int WINAPI name(void) {                            \
    static int calls = 0;                                       \
    return e2e::ScriptedResult(L## #library, L## #name, calls); \
  }

#define E2E_LIBRARY_ENTRY(library)                                           \
  extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) { \
    if (reason == DLL_PROCESS_ATTACH) e2e::LogLoad(L## #library, instance);  \
    return TRUE;                                                             \
  }
