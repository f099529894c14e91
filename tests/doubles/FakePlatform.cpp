/*
 * Answers the launcher's system calls from maps that a test fills, and counts or logs a read or a
 * start before answering it, so that failures leave a trace too. Time is the one counter now_:
 * Sleep and AdvanceTo move it, events are stamped with it, and texts due by then enter the
 * registry at the next OpenKey. Both kinds of start pass through BeginStart; RunStarted then does
 * the program's work, at once for StartProgram and at Resume for a suspended start. Map keys match
 * exactly, case included, so a test must spell names as the launcher does.
 */
#include "tests/doubles/FakePlatform.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "platform/LibraryLoad.h"
#include "platform/ProgramStart.h"

namespace launcher::fake {

namespace {

std::string RedirectedTo32BitCopy(const std::string& keyPath) {
  const std::string software = "SOFTWARE\\";
  if (keyPath.compare(0, software.size(), software) != 0) return keyPath;
  return software + "WOW6432Node\\" + keyPath.substr(software.size());
}

}  // namespace

std::string Narrow(std::wstring_view text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// Creates the key if need be and replaces a value of the same name, its type included. The data is
// stored as given, so a test can set a text without its final null or a number of the wrong
// length.
void FakePlatform::SetRaw(const std::string& key, const std::string& name, std::uint32_t type,
                          std::vector<std::uint8_t> data) {
  registry_[key][name] = Value{type, std::move(data)};
}

void FakePlatform::SetText(const std::string& key, const std::string& name,
                           const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  // The terminating null is part of the data and counts in its size: "6.3" takes 4 bytes.
  data.push_back(0);
  SetRaw(key, name, kRegSz, std::move(data));
}

void FakePlatform::SetDword(const std::string& key, const std::string& name, std::uint32_t value) {
  std::vector<std::uint8_t> data(4);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Lowest byte first, as Windows stores a REG_DWORD: 0x040A08AE becomes AE 08 0A 04.
    data[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  SetRaw(key, name, kRegDword, std::move(data));
}

void FakePlatform::DeleteValue(const std::string& key, const std::string& name) {
  if (auto found = registry_.find(key); found != registry_.end()) found->second.erase(name);
}

void FakePlatform::DenyKey(const std::string& key) {
  // Creates the key if it isn't there; OpenKey looks for the key before it looks at the denials
  // and would otherwise answer that it wasn't found.
  registry_[key];
  deniedKeys_.insert(key);
}

void FakePlatform::SetTextAt(std::uint64_t time, const std::string& key, const std::string& name,
                             const std::string& text) {
  pending_.push_back({time, key, name, text});
}

// Replaces the results but leaves the count of calls made: after three calls, a new list {5, 6}
// goes on with 6, not 5.
void FakePlatform::Script(const std::string& function, std::vector<std::int32_t> results) {
  scripts_[function] = std::move(results);
}

void FakePlatform::RemoveLibrary(const std::string& library) { missingLibraries_.insert(library); }

void FakePlatform::RemoveFunction(const std::string& function) {
  missingFunctions_.insert(function);
}

void FakePlatform::SetEnvironment(const std::wstring& name, const std::wstring& value) {
  environment_[name] = value;
}

void FakePlatform::SetPath(const std::wstring& path, PathState state) { paths_[path] = state; }

void FakePlatform::OnExamine(const std::wstring& path, std::function<void()> action) {
  examineActions_[path] = std::move(action);
}

void FakePlatform::RemoveProgram(const std::wstring& commandLine) {
  missingPrograms_.insert(commandLine);
}

void FakePlatform::OnStart(const std::wstring& commandLine,
                           std::function<void(FakePlatform&)> action) {
  startActions_[commandLine] = std::move(action);
}

// Counts the calls that got as far as a result; one that failed on a missing library or function
// isn't among them, though Reads() has it.
int FakePlatform::Calls(const std::string& function) const {
  const auto found = calls_.find(function);
  return found == calls_.end() ? 0 : found->second;
}

// Writes what is due in the order it was queued, so of two due texts for the same value the later
// queued one stays. Each is erased once written and can't undo a later SetText or DeleteValue.
void FakePlatform::ApplyPendingWrites() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->time <= now_) {
      SetText(it->key, it->name, it->text);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

RegistryStatus FakePlatform::OpenKey(std::uint32_t root, const std::string& keyPath,
                                     std::uint32_t access, RegistryKey& key) {
  ApplyPendingWrites();
  ++reads_["open " + keyPath];
  opens_.push_back({keyPath, access});
  // The redirected path decides what is found and denied, while opens_ and reads_ keep the path
  // the caller asked for.
  const std::string path = UnderWow64(wow64_) && (access & kKeyWow64_64Key) == 0
                               ? RedirectedTo32BitCopy(keyPath)
                               : keyPath;
  if (root != kHkeyLocalMachine || !registry_.contains(path)) return kErrorFileNotFound;
  // Apart from the 64-bit view flag the access must be exactly kKeyRead; asking for more is denied
  // even on a readable key.
  if ((access & ~kKeyWow64_64Key) != kKeyRead || deniedKeys_.contains(path)) {
    return kErrorAccessDenied;
  }
  key = nextKey_++;
  openKeys_[key] = path;
  return 0;
}

bool FakePlatform::RunsUnderWow64() {
  ++reads_["wow64"];
  return UnderWow64(wow64_);
}

RegistryStatus FakePlatform::QueryValue(RegistryKey key, const std::string& valueName,
                                        std::uint32_t& type, std::span<std::uint8_t> data,
                                        std::uint32_t& size) {
  // A key that was never opened, or is closed already, makes at() throw std::out_of_range, so a
  // misuse shows up in the test instead of passing for a missing value.
  const std::string& keyPath = openKeys_.at(key);
  // Taken before size is overwritten, so a first query with a small buffer and its retry with a
  // larger one are counted apart.
  ++reads_["query " + keyPath + "\\" + valueName + " (" + std::to_string(size) + " bytes)"];
  const auto& values = registry_.at(keyPath);
  const auto found = values.find(valueName);
  if (found == values.end()) return kErrorFileNotFound;
  const Value& value = found->second;
  type = value.type;
  // The data must fit both the size the caller states and the span it hands over. Otherwise
  // nothing is copied and size tells what is needed: "6.3" asked for with 2 bytes gives
  // kErrorMoreData and size 4.
  if (value.data.size() > size || value.data.size() > data.size()) {
    size = static_cast<std::uint32_t>(value.data.size());
    return kErrorMoreData;
  }
  std::copy(value.data.begin(), value.data.end(), data.begin());
  size = static_cast<std::uint32_t>(value.data.size());
  return 0;
}

void FakePlatform::CloseKey(RegistryKey key) {
  openKeys_.erase(key);
  ++closes_;
}

// The fake's ANSI code page is Latin-1.
std::string FakePlatform::ToAnsi(std::wstring_view text) {
  std::string ansi;
  for (const wchar_t c : text) ansi += c <= 0xFF ? static_cast<char>(c) : '?';
  return ansi;
}

std::wstring FakePlatform::FromAnsi(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// Checks the library before the function, so when both are missing the library's load failure is
// the one raised.
void FakePlatform::Resolve(ComponentFunction function) const {
  const std::string library = Narrow(FileOf(LibraryOf(function)));
  if (missingLibraries_.contains(library)) {
    throw LoadFailure(kErrorModNotFound, library);
  }
  const std::string name(NameOf(function));
  if (missingFunctions_.contains(name)) {
    throw LauncherError(127, library + ": " + name + " not found");
  }
}

void FakePlatform::LookUp(ComponentFunction function) {
  ++reads_["lookup " + std::string(NameOf(function))];
  Resolve(function);
}

// Logged, or shown to the spy, before Resolve can throw, so a call that fails to load still
// appears there. The counter moves only after Resolve and picks the result: with {0, 0, 1} the
// first two calls give 0, the third and later ones 1.
std::int32_t FakePlatform::Call(ComponentFunction function) {
  const std::string name(NameOf(function));
  ++reads_["call " + name];
  if (LibraryOf(function) == ComponentLibrary::WinIo) {
    Log(name);
  } else if (eventSpy_) {
    eventSpy_({now_, name});
  }
  Resolve(function);
  const int call = calls_[name]++;
  const auto script = scripts_.find(name);
  if (script == scripts_.end() || script->second.empty()) return 1;
  const auto& results = script->second;
  return results[std::min<std::size_t>(static_cast<std::size_t>(call), results.size() - 1)];
}

std::wstring FakePlatform::ReadEnvironmentVariable(std::wstring_view name) {
  ++reads_["environment " + Narrow(std::wstring(name))];
  const auto found = environment_.find(std::wstring(name));
  return found == environment_.end() ? std::wstring() : found->second;
}

std::uint32_t FakePlatform::ReadFileAttributes(const std::wstring& path) {
  pathsExamined_.push_back(path);
  ++reads_["attributes " + Narrow(path)];
  // Runs before the state is looked up, so the action can change what this very examination finds
  // by calling SetPath.
  if (const auto action = examineActions_.find(path); action != examineActions_.end()) {
    action->second();
  }
  const auto found = paths_.find(path);
  // A path no test has set counts as absent and raises error 2.
  const PathState state = found == paths_.end() ? PathState::Absent : found->second;
  switch (state) {
    case PathState::Folder: return kFileAttributeDirectory;
    case PathState::File: return 0x20;  // archive
    case PathState::Absent: throw LauncherError(2, Narrow(path) + " could not be examined");
    case PathState::Unreadable: throw LauncherError(5, Narrow(path) + " could not be examined");
  }
  return 0;
}

void FakePlatform::Sleep(std::uint32_t milliseconds) {
  sleeps_.push_back(milliseconds);
  now_ += milliseconds;
}

void FakePlatform::OnEvent(std::function<void(const Event&)> spy) { eventSpy_ = std::move(spy); }

// Adds the event first, so a spy that reads Timeline() finds it there already.
void FakePlatform::Log(std::string what) {
  timeline_.push_back({now_, std::move(what)});
  if (eventSpy_) eventSpy_(timeline_.back());
}

void FakePlatform::BeginStart(const std::wstring& program, ShowMode mode) {
  const char* modeName = mode == ShowMode::Normal ? "normal" : "minimized";
  Log("start " + Narrow(program) + " " + modeName);
  // Checked after the logging, so a start that fails is on the timeline as well.
  if (missingPrograms_.contains(program)) {
    throw StartFailure(2, Narrow(program));
  }
}

std::uint32_t FakePlatform::RunStarted(const std::wstring& program) {
  if (const auto action = startActions_.find(program); action != startActions_.end()) {
    action->second(*this);
  }
  // Taken after the action has run: if the first program's action starts another, that one gets
  // 1000 and the outer one 1001.
  return nextProcessId_++;
}

std::uint32_t FakePlatform::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  const std::wstring program(commandLine);
  BeginStart(program, mode);
  return RunStarted(program);
}

// Looks up images and errors when it is asked, not when it is created, so a test may still set
// them between the start and the resume. It refers to the platform, which must outlive it.
class FakePlatform::Suspended final : public SuspendedStart {
 public:
  Suspended(FakePlatform& platform, std::wstring program)
      : platform_(platform), program_(std::move(program)) {}

  std::wstring ImageName() const override {
    // A set error wins over a set image.
    if (const auto error = platform_.imageQueryErrors_.find(program_);
        error != platform_.imageQueryErrors_.end()) {
      throw LauncherError(error->second, "image query");
    }
    const auto image = platform_.images_.find(program_);
    return image == platform_.images_.end() ? KernelNameOf(program_) : image->second;
  }
  EntryIdentity ImageIdentity() const override {
    if (const auto error = platform_.imageIdentityErrors_.find(program_);
        error != platform_.imageIdentityErrors_.end()) {
      throw LauncherError(error->second, "image identity");
    }
    const auto image = platform_.imageIdentities_.find(program_);
    return image == platform_.imageIdentities_.end() ? IdentityOf(program_) : image->second;
  }
  std::uint32_t Resume() override {
    // A failing resume throws before RunStarted, so the OnStart action doesn't run and no process
    // id is used up.
    if (const auto error = platform_.resumeErrors_.find(program_);
        error != platform_.resumeErrors_.end()) {
      throw LauncherError(error->second, "resume");
    }
    return platform_.RunStarted(program_);
  }
  // Logging calls the event spy, and an exception from it would end the test program here, so a
  // spy must not throw on this event.
  void End() noexcept override { platform_.Log("end " + Narrow(program_)); }

 private:
  FakePlatform& platform_;
  std::wstring program_;
};

SuspendedProcess FakePlatform::StartSuspended(std::wstring_view commandLine, ShowMode mode) {
  std::wstring program(commandLine);
  BeginStart(program, mode);
  return SuspendedProcess(std::make_unique<Suspended>(*this, std::move(program)));
}

void FakePlatform::SetImage(const std::wstring& commandLine, std::wstring kernelName) {
  images_[commandLine] = std::move(kernelName);
}

void FakePlatform::SetImageIdentity(const std::wstring& commandLine, EntryIdentity identity) {
  imageIdentities_[commandLine] = identity;
}

void FakePlatform::FailImageIdentity(const std::wstring& commandLine, std::uint32_t error) {
  imageIdentityErrors_[commandLine] = error;
}

void FakePlatform::FailImageQuery(const std::wstring& commandLine, std::uint32_t error) {
  imageQueryErrors_[commandLine] = error;
}

void FakePlatform::FailResume(const std::wstring& commandLine, std::uint32_t error) {
  resumeErrors_[commandLine] = error;
}

std::wstring KernelNameOf(std::wstring_view name) {
  return L"\\Device\\CdRom0\\Disc\\" + std::wstring(name);
}

// The same name gives the same identity throughout a run. The hash depends on the standard
// library, so tests should compare identities and not write the numbers down.
EntryIdentity IdentityOf(std::wstring_view name) {
  return {0xD15C, std::hash<std::wstring_view>{}(name)};
}

void FakePlatform::ShowFatalError(const LauncherError& error) {
  Log("fatal " + error.Description());
}

}  // namespace launcher::fake
