// A sample board-model tool for the disc. A real tool reads the board from
// the firmware; this one records a fixed sample model as REG_SZ "MBModel"
// under HKEY_LOCAL_MACHINE\SOFTWARE\VORTANEX, always in the 64-bit registry
// view, where a 64-bit reader finds it whatever this tool was built as.
//
// Two environment variables let a demo show the launcher's retry:
//   SAMPLE_DISC_TOOL_DELAY_MS  wait this long before writing the model;
//   SAMPLE_DISC_TOOL_SKIP=1    don't write it at all.
#include <windows.h>

#include <cwchar>

#include "DiscLog.h"

#ifdef SAMPLE_TOOL_DRASSIL
constexpr const wchar_t* kToolName = L"Drassil.exe";
#else
constexpr const wchar_t* kToolName = L"Quorvel.exe";
#endif

constexpr const wchar_t* kModelKey = L"SOFTWARE\\VORTANEX";
constexpr const wchar_t* kModelValue = L"MBModel";
constexpr const wchar_t* kSampleModel = L"VORTANEX X870E AORUS (sample)";

namespace {

class OwnedKey {
 public:
  OwnedKey() = default;
  ~OwnedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OwnedKey(const OwnedKey&) = delete;
  OwnedKey& operator=(const OwnedKey&) = delete;
  HKEY* receive() { return &key_; }
  [[nodiscard]] HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::wstring SystemMessage(LONG status) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n != 0 ? std::wstring(text, n) : L"unknown error";
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
    message.pop_back();
  }
  return message;
}

std::wstring ToText(long value) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%ld", value);
  return buffer;
}

// The text now stored, or empty when there is none (or it is no REG_SZ).
std::wstring ReadModel(HKEY key) {
  wchar_t buffer[256];
  DWORD type = 0;
  DWORD size = sizeof buffer - sizeof(wchar_t);
  if (RegQueryValueExW(key, kModelValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  buffer[size / sizeof(wchar_t)] = L'\0';
  return buffer;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  using namespace sample_disc;
  const double startedMs = MonotonicMs();
  // The tool lives in res\; the disc's log sits one folder up.
  const std::wstring discRoot = ModuleFolder() + L"\\..";

  std::vector<Field> fields = {
      {L"show", StartupShowMode()}, {L"build", BuildArchitecture()}, {L"cwd", CurrentFolder()}};
  for (auto& field : CreationFields()) fields.push_back(std::move(field));
  for (auto& field : ParentFields()) fields.push_back(std::move(field));
  AppendLogLine(
      startedMs, discRoot, kToolName, L"tool-started", fields,
      std::wstring(kToolName) + L" board-model tool started (" + StartupShowModeInWords() + L")");

  if (EnvironmentValue(L"SAMPLE_DISC_TOOL_SKIP") == L"1") {
    AppendLogLine(MonotonicMs(), discRoot, kToolName, L"model-skipped", {},
                  L"SAMPLE_DISC_TOOL_SKIP=1: MBModel left as it was");
    return 0;
  }
  const long delayMs =
      std::wcstol(EnvironmentValue(L"SAMPLE_DISC_TOOL_DELAY_MS").c_str(), nullptr, 10);
  if (delayMs > 0) Sleep(static_cast<DWORD>(delayMs));

  OwnedKey key;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kModelKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                key.receive(), nullptr);
  std::wstring previous;
  if (status == ERROR_SUCCESS) {
    previous = ReadModel(key.get());
    const auto bytes = static_cast<DWORD>((std::wcslen(kSampleModel) + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key.get(), kModelValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(kSampleModel), bytes);
  }
  if (status != ERROR_SUCCESS) {
    AppendLogLine(MonotonicMs(), discRoot, kToolName, L"model-not-recorded",
                  {{L"error", ToText(status)}},
                  L"MBModel could not be written: " + SystemMessage(status));
    return 1;
  }
  AppendLogLine(MonotonicMs(), discRoot, kToolName, L"model-recorded",
                {{L"model", kSampleModel},
                 {L"previous", previous.empty() ? L"(none)" : previous},
                 {L"delay_ms", ToText(delayMs)},
                 {L"view", L"64-bit"}},
                std::wstring(L"MBModel = \"") + kSampleModel +
                    L"\" written to HKLM\\SOFTWARE\\VORTANEX (64-bit view)");
  return 0;
}
