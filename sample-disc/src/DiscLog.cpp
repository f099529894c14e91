/*
 * Gathers facts about the running process and its parent and appends them, one line per event, to
 * a shared log. The query functions turn Windows data into text or Field lists; callers pass these
 * to AppendLogLine, which joins, flattens and encodes them and picks the file. Nothing is kept
 * between calls: the log is opened and closed for each line, so no setup or shutdown call is
 * needed. Lookups that fail yield empty text or a missing field.
 */
#include "DiscLog.h"

#include <tlhelp32.h>

#include <cstdio>
#include <optional>

namespace sample_disc {
namespace {

// Closes its handle at scope end. Copying is deleted because two owners would close the same
// handle twice.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h) : handle_(h) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  // Both tests are needed: OpenProcess reports failure as null, CreateFileW and
  // CreateToolhelp32Snapshot as INVALID_HANDLE_VALUE.
  [[nodiscard]] bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::wstring ToText(double value) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%.3f", value);
  return buffer;
}

std::wstring ToText(unsigned long value) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"%lu", value);
  return buffer;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // The first call only measures. UTF-8 can need more bytes than there are wide characters: "é" is
  // one wchar_t but two bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Tabs and line breaks inside a value would split the line's fields.
std::wstring Flatten(std::wstring text) {
  for (auto& c : text) {
    if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
  }
  return text;
}

bool AppendTo(const std::wstring& path, const std::string& line) {
  // Append access without general write access puts each write at the file's current end, and the
  // share flags let other programs keep the log open meanwhile. OPEN_ALWAYS creates a missing
  // file, but not a missing folder.
  OwnedHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

const wchar_t* ShowModeName(WORD mode) {
  switch (mode) {
    case SW_HIDE: return L"SW_HIDE";
    case SW_SHOWNORMAL: return L"SW_SHOWNORMAL";
    case SW_SHOWMINIMIZED: return L"SW_SHOWMINIMIZED";
    case SW_SHOWMAXIMIZED: return L"SW_SHOWMAXIMIZED";
    case SW_SHOWNOACTIVATE: return L"SW_SHOWNOACTIVATE";
    case SW_SHOW: return L"SW_SHOW";
    case SW_MINIMIZE: return L"SW_MINIMIZE";
    case SW_SHOWMINNOACTIVE: return L"SW_SHOWMINNOACTIVE";
    case SW_SHOWNA: return L"SW_SHOWNA";
    case SW_RESTORE: return L"SW_RESTORE";
    case SW_SHOWDEFAULT: return L"SW_SHOWDEFAULT";
    case SW_FORCEMINIMIZE: return L"SW_FORCEMINIMIZE";
    default: return L"unknown";
  }
}

std::wstring ModulePath() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // A path that doesn't fit makes the call return MAX_PATH, so a truncated path becomes empty
  // text, just like a failure (0).
  return {buffer, n < MAX_PATH ? n : 0};
}

ULONGLONG AsUnits(const FILETIME& t) {
  // Widening comes before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and
  // low 5 give 4294967301, in units of 100 ns.
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Process creation times are system (wall-clock) times; they are moved onto
// the monotonic scale by their age, measured against both clocks read
// together.
std::optional<double> CreatedTMs(HANDLE process) {
  const double nowMs = MonotonicMs();
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  // The second test keeps the unsigned subtraction below from wrapping to a huge age when the wall
  // clock was set back after the process began.
  if (GetProcessTimes(process, &created, &exited, &kernel, &user) == FALSE ||
      AsUnits(now) < AsUnits(created)) {
    return std::nullopt;
  }
  // There are 10000 units in a millisecond: a process created 25000000 units ago is 2500 ms old,
  // so with nowMs at 90000 the result is 87500.
  return nowMs - static_cast<double>(AsUnits(now) - AsUnits(created)) / 10000.0;
}

}  // namespace

double MonotonicMs() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // Converting to double before multiplying avoids overflowing 64-bit integers. A counter of
  // 25000000 at 10000000 ticks per second gives 2500.
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::wstring ModuleFileName() {
  const std::wstring full = ModulePath();
  const auto slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

std::wstring ModuleFolder() {
  const std::wstring full = ModulePath();
  const auto slash = full.find_last_of(L"\\/");
  // With no separator, or no path at all, "." keeps paths built on the result relative to the
  // current folder.
  return slash == std::wstring::npos ? std::wstring(L".") : full.substr(0, slash);
}

std::wstring StartupShowMode() {
  STARTUPINFOW info{};
  info.cb = sizeof info;
  GetStartupInfoW(&info);
  // wShowWindow has a meaning only when this flag is set.
  if ((info.dwFlags & STARTF_USESHOWWINDOW) == 0) return L"none";
  return ToText(static_cast<unsigned long>(info.wShowWindow)) + L" " +
         ShowModeName(info.wShowWindow);
}

std::wstring EnvironmentValue(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
  // When the buffer is too small, the call returns the size needed and the buffer can't be used.
  // Values of 520 characters or more therefore read as empty, the same as unset ones.
  if (n == 0 || n >= MAX_PATH * 2) return {};
  return {buffer, n};
}

std::wstring StartupShowModeInWords() {
  STARTUPINFOW info{};
  info.cb = sizeof info;
  GetStartupInfoW(&info);
  if ((info.dwFlags & STARTF_USESHOWWINDOW) == 0) return L"no show mode given";
  switch (info.wShowWindow) {
    case SW_SHOWNORMAL: return L"normal window";
    case SW_SHOWMINIMIZED: return L"minimized window";
    case SW_SHOWMINNOACTIVE: return L"minimized window, not activated";
    case SW_SHOWMAXIMIZED: return L"maximized window";
    case SW_HIDE: return L"hidden window";
    default: return std::wstring(L"show mode ") + ShowModeName(info.wShowWindow);
  }
}

const wchar_t* BuildArchitecture() {
#ifdef _WIN64
  return L"x64";
#else
  return L"x86";
#endif
}

std::wstring CurrentFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  return {buffer, n < MAX_PATH ? n : 0};
}

std::vector<Field> CreationFields() {
  std::vector<Field> fields;
  if (const auto created = CreatedTMs(GetCurrentProcess())) {
    fields.emplace_back(L"created_t_ms", ToText(*created));
  }
  return fields;
}

std::vector<Field> ParentFields() {
  std::vector<Field> fields;
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return fields;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  if (parent == 0) return fields;
  fields.emplace_back(L"parent_pid", ToText(static_cast<unsigned long>(parent)));

  // The parent's entry may come before this process's own, so the walk restarts from the first
  // one. A parent that ended before the snapshot has no entry, and only its id is recorded.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != FALSE;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == parent) {
      fields.emplace_back(L"parent", entry.szExeFile);
      break;
    }
  }

  // The parent may have ended already (the launcher does not wait for its
  // setup program); then its start time is simply not recorded.
  OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, parent));
  if (process.valid()) {
    if (const auto created = CreatedTMs(process.get())) {
      fields.emplace_back(L"parent_created_t_ms", ToText(*created));
    }
  }
  return fields;
}

bool AppendLogLine(double tMs, const std::wstring& discRoot, const std::wstring& program,
                   const std::wstring& event, const std::vector<Field>& fields,
                   const std::wstring& message) {
  // Only values and the message are flattened; program, event and keys must already be free of
  // tabs and line breaks.
  std::wstring line = L"t_ms=" + ToText(tMs) + L"\tprogram=" + program + L"\tevent=" + event +
                      L"\tpid=" + ToText(static_cast<unsigned long>(GetCurrentProcessId()));
  for (const auto& [key, value] : fields) line += L"\t" + key + L"=" + Flatten(value);
  line += L"\tmsg=" + Flatten(message) + L"\r\n";
  const std::string bytes = ToUtf8(line);

  const std::wstring named = EnvironmentValue(L"SAMPLE_DISC_LOG");
  // A log named by the variable is the only one tried; if it can't be written, the line doesn't go
  // elsewhere.
  if (!named.empty()) return AppendTo(named, bytes);
  if (AppendTo(discRoot + L"\\sample-disc-log.txt", bytes)) return true;
  const std::wstring temp = EnvironmentValue(L"TEMP");
  return !temp.empty() && AppendTo(temp + L"\\sample-disc-log.txt", bytes);
}

}  // namespace sample_disc
