// Shared by the test doubles and stub programs: appends one line per event
// to the file named by E2E_LOG, as tab-separated key=value fields in UTF-8.
// Several processes write to the log at once, so each line goes out in one
// WriteFile on a handle opened for appending only (an atomic append).
//
// Times are milliseconds of the system's precise wall clock, the clock Wine
// also stamps a process's creation time with, so times taken in different
// processes, and creation times, compare directly.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

inline double FileTimeMs(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 10000.0;
}

inline double NowMs() {
  // Looked up at run time: the import headers hide it below Windows 8.
  using PreciseTime = void(WINAPI*)(LPFILETIME);
  static const auto precise = reinterpret_cast<PreciseTime>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  FILETIME now;
  if (precise) {
    precise(&now);
  } else {
    GetSystemTimeAsFileTime(&now);
  }
  return FileTimeMs(now);
}

inline std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
  return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

inline std::wstring ModulePath(HMODULE module) {
  wchar_t buffer[32768];
  DWORD length = GetModuleFileNameW(module, buffer, 32768);
  return std::wstring(buffer, length);
}

inline std::wstring Number(double value) {
  wchar_t buffer[64];
  swprintf(buffer, 64, L"%.3f", value);
  return buffer;
}

using Fields = std::vector<std::pair<const wchar_t*, std::wstring>>;

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

inline void Log(const Fields& fields) {
  std::wstring line = L"t=" + Number(NowMs()) + L"\tpid=" + std::to_wstring(GetCurrentProcessId());
  for (const auto& [key, value] : fields) {
    std::wstring clean = value;
    for (auto& c : clean) {
      if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
    }
    line += L'\t';
    line += key;
    line += L'=';
    line += clean;
  }
  line += L'\n';
  const std::string bytes = Utf8(line);

  const std::wstring path = Environment(L"E2E_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace e2e
