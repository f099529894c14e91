// The sample disc's setup programs and board-model tools, and the stand-ins
// the end-to-end suite starts in their place: one program, copied under each
// name, whose role comes from its file name. "Kestrin_*" is a setup program;
// any other name is a board-model tool, which records MBModel under
// HKEY_LOCAL_MACHINE\SOFTWARE\VORTANEX as a real tool would after reading
// the board from the firmware. Neither installs anything.
//
// It logs its start (how and by whom it was started), what it recorded and
// its end to the event log (EventLog.h). The environment can change what a
// tool records, for demos and tests:
//   STANDIN_MBMODEL          "sz:<text>", "dword:<n>" or "none"
//                            (default: the sample model text)
//   STANDIN_MBMODEL_WRITERS  ';'-separated file names of the tools that
//                            record it (default: every tool)
//   STANDIN_MBMODEL_VIEW     "32", "64" or "both" (default): which registry
//                            view; a 32-bit launcher reads the 32-bit one
//   STANDIN_DELAY_MS         a tool waits this long before recording
//   STANDIN_LINGER_MS        every role stays this long before it ends
//   STANDIN_REPLACE          a tool tries to overwrite, then to rename, this
//                            file of its current folder, and logs how each
//                            went (the launcher holds the files it checks)
#include <windows.h>
// Needs windows.h first.
#include <tlhelp32.h>

#include <cstddef>
#include <cwchar>
#include <string>
#include <utility>

#include "tests/doubles/stand-in/EventLog.h"

namespace {

constexpr wchar_t kSampleModel[] = L"sz:VORTANEX Kestrin K7 (sample)";

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (Valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  [[nodiscard]] bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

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

std::wstring CreationTime(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (GetProcessTimes(process, &created, &exited, &kernel, &user) == FALSE) return L"-";
  return standin::Number(standin::FileTimeMs(created));
}

// The starter's process id and creation time. The launcher never waits for
// what it starts, so it may be gone already; its time is then "-".
standin::Fields ParentFields() {
  DWORD parent = 0;
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (snapshot.Valid()) {
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more != FALSE;
         more = Process32NextW(snapshot.Get(), &entry)) {
      if (entry.th32ProcessID == GetCurrentProcessId()) {
        parent = entry.th32ParentProcessID;
        break;
      }
    }
  }
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, parent));
  return {{L"parent_pid", std::to_wstring(parent)},
          {L"parent_created", process.Valid() ? CreationTime(process.Get()) : L"-"}};
}

LSTATUS WriteModel(const std::wstring& how, REGSAM view) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\VORTANEX", 0, nullptr, 0,
                                   KEY_SET_VALUE | view, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  if (how.rfind(L"sz:", 0) == 0) {
    const std::wstring text = how.substr(3);
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    status = RegSetValueExW(key, L"MBModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(bytes));
  } else if (how.rfind(L"dword:", 0) == 0) {
    const DWORD number = std::wcstoul(how.c_str() + 6, nullptr, 0);
    status = RegSetValueExW(key, L"MBModel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                            sizeof number);
  } else {
    status = ERROR_INVALID_PARAMETER;
  }
  RegCloseKey(key);
  return status;
}

// "ok", or what failed; "-" when this tool records nothing.
std::wstring RecordModel(const std::wstring& name) {
  std::wstring how = standin::Environment(L"STANDIN_MBMODEL");
  if (how.empty()) how = kSampleModel;
  const std::wstring writers = standin::Environment(L"STANDIN_MBMODEL_WRITERS");
  if (how == L"none" || (!writers.empty() && !ListedIn(writers, name))) return L"-";

  const DWORD delay = std::wcstoul(standin::Environment(L"STANDIN_DELAY_MS").c_str(), nullptr, 10);
  if (delay > 0) Sleep(delay);

  // On 32-bit Windows both flags are ignored and name the one registry.
  std::wstring view = standin::Environment(L"STANDIN_MBMODEL_VIEW");
  if (view.empty()) view = L"both";
  std::wstring result = L"ok";
  using ViewFlag = std::pair<REGSAM, const wchar_t*>;
  for (const auto& [flag, views] :
       {ViewFlag{KEY_WOW64_32KEY, L"32 both"}, ViewFlag{KEY_WOW64_64KEY, L"64 both"}}) {
    if (std::wcsstr(views, view.c_str()) == nullptr) continue;
    const LSTATUS status = WriteModel(how, flag);
    if (status != ERROR_SUCCESS) result = L"failed " + std::to_wstring(status);
  }
  standin::Log({{L"src", L"program"},
                {L"ev", L"model"},
                {L"name", name},
                {L"mbmodel", result},
                {L"value", how},
                {L"view", view}});
  return result;
}

// "ok" or "failed <Windows error>".
std::wstring Outcome(BOOL succeeded) {
  return succeeded != FALSE ? L"ok" : L"failed " + std::to_wstring(GetLastError());
}

// Tries what anyone who can write to the disc's folder could: overwrite the
// file in place, or rename it out of the way to put another in its place.
void TryToReplace(const std::wstring& target) {
  std::wstring overwrite;
  {
    const OwnedHandle file(CreateFileW(target.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    overwrite = Outcome(file.Valid() ? TRUE : FALSE);
    DWORD written = 0;
    if (file.Valid()) {
      overwrite = Outcome(WriteFile(file.Get(), "MZ-replaced", 11, &written, nullptr));
    }
  }
  const std::wstring moved = target + L".moved";
  const std::wstring rename = Outcome(MoveFileExW(target.c_str(), moved.c_str(), 0));
  standin::Log({{L"src", L"program"},
                {L"ev", L"replace"},
                {L"target", target},
                {L"overwrite", overwrite},
                {L"rename", rename}});
}

// The error mode this process started with, as its starter passed it on.
// Windows XP has no GetErrorMode; setting a mode returns the one before.
UINT InheritedErrorMode() {
  const UINT mode = SetErrorMode(0);
  SetErrorMode(mode);
  return mode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  const UINT errorMode = InheritedErrorMode();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  // -1: the starter left the show mode to the program.
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : -1;

  std::wstring cwd(32768, L'\0');
  cwd.resize(GetCurrentDirectoryW(32768, cwd.data()));
  const std::wstring path = standin::ModulePath(nullptr);
  const std::wstring name = FileName(path);
  const bool setup = _wcsnicmp(name.c_str(), L"Kestrin", 7) == 0;

  standin::Fields start = {{L"src", L"program"},
                           {L"ev", L"start"},
                           {L"name", name},
                           {L"role", setup ? L"setup" : L"tool"},
                           {L"path", path},
                           {L"show", std::to_wstring(show)},
                           {L"cwd", cwd},
                           {L"created", CreationTime(GetCurrentProcess())},
                           {L"bits", sizeof(void*) == 8 ? L"64" : L"32"},
                           {L"errormode", std::to_wstring(errorMode)},
                           {L"cmdline", GetCommandLineW()}};
  for (auto& field : ParentFields()) start.push_back(std::move(field));
  standin::Log(start);

  const std::wstring replace = standin::Environment(L"STANDIN_REPLACE");
  if (!setup && !replace.empty()) TryToReplace(replace);
  const std::wstring recorded = setup ? L"-" : RecordModel(name);
  const DWORD linger =
      std::wcstoul(standin::Environment(L"STANDIN_LINGER_MS").c_str(), nullptr, 10);
  if (linger > 0) Sleep(linger);
  standin::Log({{L"src", L"program"}, {L"ev", L"end"}, {L"name", name}, {L"mbmodel", recorded}});
  return 0;
}
