// Stands between the launcher and our real WinIo.dll, which lies beside it
// as WinIoTraced.dll: every call is passed on and logged with what the real
// library answered, as the scripted double logs its own (ScriptedResult.h).
// The benchmark runs the disc with it, so the driver probe's waits are read
// from the calls that were made, not worked out from a span of time.
#include "ScriptedResult.h"

namespace {

HMODULE Traced() {
  static const HMODULE traced = [] {
    std::wstring path = standin::ModulePath(e2e::g_library);
    path.resize(path.find_last_of(L"\\/") + 1);
    path += L"WinIoTraced.dll";
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return traced;
}

// The real function's answer; 0 when the real library or the function is
// missing, which the log shows as "missing".
int Forward(const wchar_t* function, const char* name) {
  using Function = int(WINAPI*)();
  const HMODULE traced = Traced();
  const auto real =
      traced == nullptr
          ? nullptr
          : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(traced, name)));
  const double started = standin::NowMs();
  const int result = real != nullptr ? real() : 0;
  standin::Log({{L"src", L"WinIo"},
                {L"ev", L"call"},
                {L"fn", function},
                {L"ret", real != nullptr ? std::to_wstring(result) : L"missing"},
                {L"started", standin::Number(started)},
                {L"path", standin::ModulePath(e2e::g_library)}});
  return result;
}

}  // namespace

E2E_LIBRARY_ENTRY(WinIo)

#define E2E_TRACED_FUNCTION(name) \
  extern "C" int WINAPI name(void) { return Forward(L## #name, #name); }

E2E_TRACED_FUNCTION(IsAccessToNTServiceAllowed)
E2E_TRACED_FUNCTION(InitializeWinIo)
E2E_TRACED_FUNCTION(GetSMBiosInfo)
E2E_TRACED_FUNCTION(ShutdownWinIo)
