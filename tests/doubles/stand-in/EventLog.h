// The one event log of the sample programs and of the end-to-end suite's test
// doubles: one line per event, appended to the file named by STANDIN_LOG
// (else sample-disc-log.txt in %TEMP%, since a disc is read-only), as
// tab-separated key=value fields in UTF-8. Programs running at once append
// to the same file, so each line goes out in one WriteFile on a handle
// opened for appending only.
//
// Times are milliseconds of the system's precise wall clock, counted from
// 1601: the clock Windows also stamps a process's creation time with, so
// times taken in different processes and creation times compare directly,
// and a host script can put its own times on the same scale.
#pragma once

#include <windows.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace standin {

inline double FileTimeMs(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 10000.0;
}

inline double NowMs() {
  // Looked up at run time: the import headers hide it below Windows 8.
  using PreciseTime = void(WINAPI*)(LPFILETIME);
  static const auto precise = reinterpret_cast<PreciseTime>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
  FILETIME now;
  if (precise != nullptr) {
    precise(&now);
  } else {
    GetSystemTimeAsFileTime(&now);
  }
  return FileTimeMs(now);
}

// The empty text when the variable is not set.
inline std::wstring Environment(const wchar_t* name) {
  std::wstring value(32767, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), 32767);
  value.resize(length < 32767 ? length : 0);
  return value;
}

inline std::wstring ModulePath(HMODULE module) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), 32768);
  path.resize(length < 32768 ? length : 0);
  return path;
}

inline std::wstring Number(double value) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%.3f", value);
  return buffer;
}

using Fields = std::vector<std::pair<const wchar_t*, std::wstring>>;

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

inline std::wstring LogPath() {
  std::wstring path = Environment(L"STANDIN_LOG");
  if (path.empty()) path = Environment(L"TEMP") + L"\\sample-disc-log.txt";
  return path;
}

// Never fails loudly: a log that can't be written must not change what the
// launcher sees.
inline void Log(const Fields& fields) {
  std::wstring line = L"t=" + Number(NowMs()) + L"\tpid=" + std::to_wstring(GetCurrentProcessId());
  for (const auto& [key, value] : fields) {
    std::wstring flat = value;
    for (auto& c : flat) {
      if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
    }
    line += L'\t';
    line += key;
    line += L'=';
    line += flat;
  }
  line += L'\n';
  const std::string bytes = Utf8(line);

  HANDLE file = CreateFileW(LogPath().c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace standin
