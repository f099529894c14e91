/*
 * Wraps another Platform and puts a file check in front of library calls and program starts.
 * Library calls funnel through CallLibrary, which stops checking a library once a call into it has
 * returned. A start can be prepared in steps that share expected_: ExpectStart opens the file or
 * stores the error, Sleep advances the hash, and StartProgram takes the entry over, finishes the
 * check and forwards the start. Without a matching entry, StartProgram does the whole check
 * itself.
 */
#include "launcher/ListedFiles.h"

#include <algorithm>
#include <utility>

#include "platform/LibraryLoad.h"
#include "platform/ProgramStart.h"

namespace launcher {
namespace {

// Listed names are ASCII.
std::string NameOf(std::wstring_view name) { return {name.begin(), name.end()}; }

LauncherError Differs(std::wstring_view name) { return NotTheDiscsFile(NameOf(name)); }

}  // namespace

// A damaged list throws on every call, not just the first. The pointer refers into list_, so it
// stays valid as long as this object.
const FileList* ListedFiles::List() const {
  if (std::holds_alternative<DamagedFileList>(list_)) {
    throw LauncherError(kErrorInvalidData, "Launcher.exe's list of the disc's files is damaged");
  }
  return std::get_if<FileList>(&list_);
}

std::unique_ptr<HeldFile> ListedFiles::Hold(std::wstring_view name, FileKind kind) {
  try {
    return files_.Hold(name);
  } catch (const LauncherError& error) {
    if (error.Number() == kErrorInvalidImageHash) throw Differs(name);  // its path leads elsewhere
    if (kind == FileKind::Library) {
      throw LoadFailure(LoadErrorOfOpenError(error.Number()), NameOf(name));
    }
    throw StartFailure(error.Number(), NameOf(name));
  }
}

// The order of the tests matters: the null test guards the two that read the entry, and Finish,
// the costly one, comes last. A name missing from the list raises the same error as changed
// contents.
void ListedFiles::Verify(const FileList& list, std::wstring_view name, HeldFile& file) {
  const ListedFile* listed = list.Find(name);
  // A size that differs needs no hashing.
  if (listed == nullptr || file.Size() != listed->size || file.Finish() != listed->sha256) {
    throw Differs(name);
  }
}

std::unique_ptr<HeldFile> ListedFiles::HoldChecked(const FileList& list, std::wstring_view name,
                                                   FileKind kind) {
  auto file = Hold(name, kind);
  Verify(list, name, *file);
  return file;
}

// The flag is set only after call() returns, whatever its result. If it throws, the next call
// holds and checks the file again. Functions of one library share the flag, so after GetPlatformId
// has returned, GetMajorVersion goes straight through.
template <typename Call>
std::int32_t ListedFiles::CallLibrary(Library& library, Call call) {
  if (library.loaded) return call();
  const FileList* list = List();
  if (list == nullptr) return call();
  // Held until the call, and the load inside it, has returned.
  const auto held = HoldChecked(*list, library.name, FileKind::Library);
  const std::int32_t result = call();
  library.loaded = true;
  return result;
}

std::int32_t ListedFiles::IsAccessToNTServiceAllowed() {
  return CallLibrary(winIo_, [this] { return Inner().IsAccessToNTServiceAllowed(); });
}
std::int32_t ListedFiles::InitializeWinIo() {
  return CallLibrary(winIo_, [this] { return Inner().InitializeWinIo(); });
}
std::int32_t ListedFiles::GetSMBiosInfo() {
  return CallLibrary(winIo_, [this] { return Inner().GetSMBiosInfo(); });
}
std::int32_t ListedFiles::ShutdownWinIo() {
  return CallLibrary(winIo_, [this] { return Inner().ShutdownWinIo(); });
}
std::int32_t ListedFiles::GetPlatformId() {
  return CallLibrary(ostrel_, [this] { return Inner().GetPlatformId(); });
}
std::int32_t ListedFiles::GetMajorVersion() {
  return CallLibrary(ostrel_, [this] { return Inner().GetMajorVersion(); });
}
std::int32_t ListedFiles::GetMinorVersion() {
  return CallLibrary(ostrel_, [this] { return Inner().GetMinorVersion(); });
}
std::int32_t ListedFiles::GetBuildNumber() {
  return CallLibrary(ostrel_, [this] { return Inner().GetBuildNumber(); });
}

// For a wait of 500 ms, hashing that took 120 leaves 380 to sleep. If it overran to 530, the cap
// makes it 500 and the rest 0; without the cap the unsigned subtraction would wrap to a huge wait.
void ListedFiles::Sleep(std::uint32_t milliseconds) {
  std::uint32_t hashing = 0;
  if (expected_ && expected_->file) {
    try {
      hashing = std::min(milliseconds, expected_->file->Hash(milliseconds));
    } catch (...) {
      // Raised at the start, so the probe runs as it would; the wait then
      // counts from here, as no one knows how long the failed read took.
      expected_->failure = std::current_exception();
      // With no file left, later waits skip hashing and sleep in full.
      expected_->file.reset();
    }
  }
  Inner().Sleep(milliseconds - hashing);
}

void ListedFiles::ExpectStart(std::wstring_view program) {
  Inner().ExpectStart(program);
  expected_.reset();
  // Outside the try block, so a damaged list is raised here rather than stored for the start.
  if (List() == nullptr) return;
  Expected expected{std::wstring(program), nullptr, nullptr};
  try {
    expected.file = Hold(program, FileKind::Program);
  } catch (...) {
    // Raised at the start, where the start would raise it.
    expected.failure = std::current_exception();
  }
  expected_ = std::move(expected);
}

std::uint32_t ListedFiles::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  const FileList* list = List();
  if (list == nullptr) return Inner().StartProgram(commandLine, mode);
  std::unique_ptr<HeldFile> held;
  if (expected_ && expected_->name == commandLine) {
    Expected expected = std::move(*expected_);
    // Cleared before anything can throw, so a stored failure is raised once and another attempt
    // opens the file afresh.
    expected_.reset();
    // Must precede Verify, since an entry with a failure has no file to dereference.
    if (expected.failure) std::rethrow_exception(expected.failure);
    held = std::move(expected.file);
    Verify(*list, commandLine, *held);
  } else {
    held = HoldChecked(*list, commandLine, FileKind::Program);
  }
  // Held until the start has returned.
  return Inner().StartProgram(commandLine, mode);
}

void ListedFiles::ShowFatalError(const LauncherError& error) {
  // Nothing more will start; the message may stay up a long time.
  expected_.reset();
  Inner().ShowFatalError(error);
}

}  // namespace launcher
