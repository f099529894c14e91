#include "launcher/FileListCheck.h"

#include <utility>

#include "platform/HeldPath.h"
#include "platform/LibraryLoad.h"
#include "platform/ProgramStart.h"

namespace launcher {
namespace {

// Listed names are ASCII.
std::string NameOf(std::wstring_view name) { return {name.begin(), name.end()}; }

LauncherError Differs(std::wstring_view name) { return NotTheDiscsFile(NameOf(name)); }

// Whether a held file still is what its hold judged: the same reparse
// point, or still none. Other attributes (archive, read-only, offline) may
// change; they don't change what a load or start opens.
constexpr bool SameReparsePoint(const EntryFacts& held, const EntryFacts& now) {
  const bool heldPoint = (held.attributes & kFileAttributeReparsePoint) != 0;
  const bool nowPoint = (now.attributes & kFileAttributeReparsePoint) != 0;
  return heldPoint == nowPoint && (!heldPoint || held.reparseTag == now.reparseTag);
}

}  // namespace

FileListCheck::FileListCheck(PlatformActions& inner, DiscFiles& files, HashingWorker& hashing,
                             const FileListReading& list)
    : inner_(inner), files_(files), hashing_(hashing), list_(list) {
  if (!std::holds_alternative<FileList>(list_)) return;
  for (const ComponentLibrary library : kComponentLibraries) {
    libraries_[IndexOf(library)].check = Hold(FileOf(library), FileKind::Library);
  }
}

const FileList* FileListCheck::List() const {
  if (std::holds_alternative<DamagedFileList>(list_)) {
    throw LauncherError(kErrorInvalidData, "Launcher.exe's file list is damaged");
  }
  return std::get_if<FileList>(&list_);
}

FileListCheck::Check FileListCheck::Hold(std::wstring_view name, FileKind kind) {
  Check check{std::wstring(name), kind, nullptr, nullptr, nullptr};
  try {
    check.file = files_.Hold(name);
  } catch (const LauncherError& error) {
    // Not the disc's file (its path leads elsewhere, or a provider serves
    // it) stays in the hold's own words, which say what to do.
    if (error.Number() == kErrorInvalidImageHash) {
      check.failure = std::current_exception();
    } else if (kind == FileKind::Library) {
      check.failure = std::make_exception_ptr(
          LoadFailure(LoadErrorOfOpenError(error.Number()), NameOf(name)));
    } else {
      check.failure = std::make_exception_ptr(StartFailure(error.Number(), NameOf(name)));
    }
  } catch (...) {
    check.failure = std::current_exception();
  }
  return check;
}

void FileListCheck::QueueAhead(Check& check) {
  const FileList* list = std::get_if<FileList>(&list_);
  if (list == nullptr || !check.file || check.digest) return;
  const ListedFile* listed = list->Find(check.name);
  if (listed == nullptr || check.file->Size() != listed->size) return;
  try {
    check.digest = hashing_.Queue(*check.file, Pace::Background);
  } catch (...) {
    // Raised at its load or start, as the launcher may be starting now.
    check.failure = std::current_exception();
  }
}

void FileListCheck::Verify(const FileList& list, Check& check) {
  if (check.failure) std::rethrow_exception(check.failure);
  const ListedFile* listed = list.Find(check.name);
  // A size that differs needs no hashing.
  if (listed == nullptr || check.file->Size() != listed->size) throw Differs(check.name);
  if (!check.digest) check.digest = hashing_.Queue(*check.file, Pace::Needed);
  if (check.digest->Wait() != listed->sha256) throw Differs(check.name);
  EntryFacts now;
  try {
    now = check.file->Facts();
  } catch (const LauncherError& error) {
    throw check.kind == FileKind::Library ? LoadFailure(error.Number(), NameOf(check.name))
                                          : StartFailure(error.Number(), NameOf(check.name));
  }
  if (!SameReparsePoint(check.file->FactsWhenHeld(), now)) throw Differs(check.name);
}

std::int32_t FileListCheck::Call(ComponentFunction function) {
  const ComponentLibrary file = LibraryOf(function);
  Library& library = libraries_[IndexOf(file)];
  if (library.loaded) return inner_.Call(function);
  const FileList* list = List();
  if (list == nullptr) return inner_.Call(function);
  if (!library.check) library.check = Hold(FileOf(file), FileKind::Library);
  Verify(*list, *library.check);
  // Held until the call, and the load inside it, has returned.
  const std::int32_t result = inner_.Call(function);
  library.loaded = true;
  library.check.reset();
  return result;
}

void FileListCheck::ExpectStarts(std::optional<std::wstring_view> tool,
                                 std::wstring_view setupProgram) {
  inner_.ExpectStarts(tool, setupProgram);
  // A plan run again holds and hashes its files again.
  plan_.reset();
  if (List() == nullptr) return;
  Plan plan{std::nullopt, Hold(setupProgram, FileKind::Program)};
  if (tool) {
    plan.tool = Hold(*tool, FileKind::Program);
  } else {
    QueueAhead(plan.setup);
  }
  plan_ = std::move(plan);
}

std::uint32_t FileListCheck::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  const FileList* list = List();
  if (list == nullptr) return inner_.StartProgram(commandLine, mode);
  Check* check = nullptr;
  if (plan_ && plan_->tool && plan_->tool->name == commandLine) check = &*plan_->tool;
  if (plan_ && plan_->setup.name == commandLine) check = &plan_->setup;
  std::optional<Check> unplanned;
  if (check == nullptr) check = &unplanned.emplace(Hold(commandLine, FileKind::Program));
  Verify(*list, *check);
  // Held until the start has returned.
  const std::uint32_t process =
      RunIfImageIs(inner_.StartSuspended(commandLine, mode), *check->file, NameOf(commandLine));
  if (plan_ && check == &plan_->setup) {
    plan_.reset();
  } else if (plan_ && plan_->tool && check == &*plan_->tool) {
    // The setup program's reads from here on share the drive with the
    // tool's.
    QueueAhead(plan_->setup);
  }
  return process;
}

void FileListCheck::ShowFatalError(const LauncherError& error) {
  // Nothing more will load or start; the message may stay up a long time.
  plan_.reset();
  for (Library& library : libraries_) library.check.reset();
  inner_.ShowFatalError(error);
}

}  // namespace launcher
