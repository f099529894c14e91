// An in-memory Platform and Actions for host tests: a registry of typed raw
// values that counts its open keys, scripted component results (including a
// missing library or function), environment and file attributes, a virtual
// clock that Sleep advances, and a timeline of what the launcher did.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/WindowsErrors.h"
#include "platform/Wow64Answers.h"

namespace launcher::fake {

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;


// One thing the launcher did, at a virtual time in milliseconds. Component
// calls of WinIo.dll, program starts and the fatal-error message appear here;
// Ostrel.dll calls and registry reads are counted instead.
struct Event {
  std::uint64_t time;
  std::string what;

  friend bool operator==(const Event&, const Event&) = default;
};

enum class PathState { Folder, File, Absent, Unreadable };

// The kernel's name of the disc file `name`, as the fake disc files and the
// fake's processes started from them give it unless a test says otherwise.
std::wstring KernelNameOf(std::wstring_view name);
// Its identity, likewise.
EntryIdentity IdentityOf(std::wstring_view name);

class FakePlatform : public Platform, public PlatformActions {
 public:
  // Registry (HKEY_LOCAL_MACHINE only). Key paths and names are ANSI text.
  void SetRaw(const std::string& key, const std::string& name, std::uint32_t type,
              std::vector<std::uint8_t> data);
  void SetText(const std::string& key, const std::string& name, const std::string& text);
  void SetDword(const std::string& key, const std::string& name, std::uint32_t value);
  void DeleteValue(const std::string& key, const std::string& name);
  // A key that exists but can't be opened for reading.
  void DenyKey(const std::string& key);
  // What this Windows answers a WOW64 query with; by default no function
  // says yes. Under WOW64 a key below SOFTWARE\ opened without
  // KEY_WOW64_64KEY is the one below SOFTWARE\WOW6432Node\, as Windows
  // redirects it: write the 32-bit copy's values there.
  void SetWow64(Wow64Answers answers) { wow64_ = answers; }
  // A text value that appears once the virtual clock reaches `time`.
  void SetTextAt(std::uint64_t time, const std::string& key, const std::string& name,
                 const std::string& text);

  // Component functions by name. Each call takes the next result; the last
  // one repeats. Unscripted functions return 1.
  void Script(const std::string& function, std::vector<std::int32_t> results);
  void RemoveLibrary(const std::string& library);
  void RemoveFunction(const std::string& function);
  // Loads and looks up as a call would, raising the same errors, but neither
  // calls nor logs nor counts.
  void Resolve(ComponentFunction function) const;
  // The same as a lookup of its own, counted among the reads.
  void LookUp(ComponentFunction function);

  void SetEnvironment(const std::wstring& name, const std::wstring& value);
  void SetPath(const std::wstring& path, PathState state);
  // Examining `path` runs `action` first, which may raise any error.
  void OnExamine(const std::wstring& path, std::function<void()> action);

  // A program that can't be found; and what a started program does.
  void RemoveProgram(const std::wstring& commandLine);
  void OnStart(const std::wstring& commandLine, std::function<void(FakePlatform&)> action);
  // A suspended start of `commandLine`: the image its process names (by
  // default KernelNameOf it) and which file it is (by default IdentityOf
  // it), an image query, its identity's or a resume that fails with a
  // Windows error. A suspended process logs "end X" when it is ended; its
  // OnStart action runs at its resume, as the program's own work would.
  void SetImage(const std::wstring& commandLine, std::wstring kernelName);
  void SetImageIdentity(const std::wstring& commandLine, EntryIdentity identity);
  void FailImageQuery(const std::wstring& commandLine, std::uint32_t error);
  void FailImageIdentity(const std::wstring& commandLine, std::uint32_t error);
  void FailResume(const std::wstring& commandLine, std::uint32_t error);

  // Every event as it is added to the timeline, and every Ostrel.dll call
  // as it is made: a spy on the moment of a call (what is held while it
  // runs, say).
  void OnEvent(std::function<void(const Event&)> spy);

  std::uint64_t Now() const { return now_; }
  // Moves the clock on to `time` (if it is later) without a Sleep: another
  // thread's work the launcher waits for.
  void AdvanceTo(std::uint64_t time) { now_ = std::max(now_, time); }
  // Each Sleep's milliseconds, in order.
  const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }
  const std::vector<Event>& Timeline() const { return timeline_; }
  int Calls(const std::string& function) const;
  int OpenKeyCount() const { return static_cast<int>(openKeys_.size()); }
  struct Open {
    std::string key;  // as the caller named it
    std::uint32_t access;
    friend bool operator==(const Open&, const Open&) = default;
  };
  // Every OpenKey, in order, a failed one included.
  const std::vector<Open>& Opens() const { return opens_; }
  int CloseCount() const { return closes_; }
  const std::vector<std::wstring>& PathsExamined() const { return pathsExamined_; }
  // How often each read reached this system, a failed one included: "open
  // KEY", "query KEY\\NAME (SIZE bytes)", "call FUNCTION", "lookup FUNCTION",
  // "environment NAME", "attributes PATH", "wow64".
  const std::map<std::string, int>& Reads() const { return reads_; }

  // Platform, Actions
  RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath, std::uint32_t access,
                         RegistryKey& key) override;
  RegistryStatus QueryValue(RegistryKey key, const std::string& valueName, std::uint32_t& type,
                            std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(RegistryKey key) override;
  std::string ToAnsi(std::wstring_view text) override;
  std::wstring FromAnsi(std::span<const std::uint8_t> bytes) override;
  bool RunsUnderWow64() override;
  std::wstring ReadEnvironmentVariable(std::wstring_view name) override;
  std::uint32_t ReadFileAttributes(const std::wstring& path) override;
  void Sleep(std::uint32_t milliseconds) override;
  // WinIo.dll's calls are logged on the timeline, Ostrel.dll's only counted.
  std::int32_t Call(ComponentFunction function) override;
  void ExpectStarts(std::optional<std::wstring_view> /*tool*/,
                    std::wstring_view /*setupProgram*/) override {}
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  SuspendedProcess StartSuspended(std::wstring_view commandLine, ShowMode mode) override;
  void ShowFatalError(const LauncherError& error) override;

 private:
  struct Value {
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  struct PendingText {
    std::uint64_t time;
    std::string key;
    std::string name;
    std::string text;
  };

  class Suspended;

  void Log(std::string what);
  // Logs the start and raises what a start of a missing program raises.
  void BeginStart(const std::wstring& program, ShowMode mode);
  std::uint32_t RunStarted(const std::wstring& program);
  void ApplyPendingWrites();

  std::map<std::string, std::map<std::string, Value>> registry_;
  std::set<std::string> deniedKeys_;
  std::vector<PendingText> pending_;
  std::map<RegistryKey, std::string> openKeys_;
  std::vector<Open> opens_;
  Wow64Answers wow64_;
  RegistryKey nextKey_ = 0x100;
  int closes_ = 0;

  std::map<std::string, std::vector<std::int32_t>> scripts_;
  std::map<std::string, int> calls_;
  std::set<std::string> missingLibraries_;
  std::set<std::string> missingFunctions_;

  std::map<std::wstring, std::wstring> environment_;
  std::map<std::wstring, PathState> paths_;
  std::map<std::wstring, std::function<void()>> examineActions_;
  std::vector<std::wstring> pathsExamined_;
  std::set<std::wstring> missingPrograms_;
  std::map<std::wstring, std::function<void(FakePlatform&)>> startActions_;
  std::map<std::wstring, std::wstring> images_;
  std::map<std::wstring, EntryIdentity> imageIdentities_;
  std::map<std::wstring, std::uint32_t> imageQueryErrors_;
  std::map<std::wstring, std::uint32_t> imageIdentityErrors_;
  std::map<std::wstring, std::uint32_t> resumeErrors_;
  std::uint32_t nextProcessId_ = 1000;

  std::uint64_t now_ = 0;
  std::vector<std::uint32_t> sleeps_;
  std::vector<Event> timeline_;
  std::map<std::string, int> reads_;
  std::function<void(const Event&)> eventSpy_;
};

// Narrows ASCII program text for timelines and messages.
std::string Narrow(std::wstring_view text);

}  // namespace launcher::fake
