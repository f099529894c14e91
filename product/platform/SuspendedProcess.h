// A program started with its first thread suspended, so that none of its
// code, nor the loader's work inside it, has run yet; it runs only once its
// image is found to be the file the launcher held and hashed, and is ended
// otherwise. What Windows opens by the path at the start can differ from
// the held file: a reparse point set on it after the check (an App
// Execution Alias, which CreateProcess follows) needs only
// FILE_WRITE_ATTRIBUTES, which no share mode denies. The image must be the
// held file both by its name and by its identity: in a case-sensitive
// folder (Windows 10 1803 on) Setup.exe and setup.exe are two files, which
// names folded as the object manager folds them would call one; and under
// Wine, which names both by the path they were opened with, a file renamed
// over the held one on the Unix side shows only in its identity.
//
// The decision lives here; a SuspendedStart of the platform does what it
// asks of Windows (platform/win32 for real, tests/doubles for the host
// tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/HeldFile.h"

namespace launcher {

// One process as the platform started it, suspended. The calls raise
// LauncherError with the Windows error.
class SuspendedStart {
 public:
  // Lets go of the process only; ending it is the owner's call.
  virtual ~SuspendedStart() = default;

  // Its image's file as the kernel names it, in the form HeldFile::KernelName
  // gives.
  virtual std::wstring ImageName() const = 0;
  // Which file its image is, in the form HeldFile::Identity gives: the file
  // opened by ImageName as itself, a link not followed.
  virtual EntryIdentity ImageIdentity() const = 0;
  // Lets its first thread run; returns the process identifier.
  virtual std::uint32_t Resume() = 0;
  // Ends it; nothing of it has run.
  virtual void End() noexcept = 0;
};

// The owner of a suspended process: ends it unless RunIfImageIs let it run,
// the one way to resume it, so no start can skip the image's check.
class SuspendedProcess {
 public:
  explicit SuspendedProcess(std::unique_ptr<SuspendedStart> start) noexcept
      : start_(std::move(start)) {}
  SuspendedProcess(SuspendedProcess&&) noexcept = default;
  SuspendedProcess& operator=(SuspendedProcess&&) = delete;
  SuspendedProcess(const SuspendedProcess&) = delete;
  SuspendedProcess& operator=(const SuspendedProcess&) = delete;
  ~SuspendedProcess() {
    if (start_) start_->End();
  }

 private:
  friend std::uint32_t RunIfImageIs(SuspendedProcess process, const HeldFile& file,
                                    const std::string& program);
  std::unique_ptr<SuspendedStart> start_;
};

// Whether two kernel names (\Device\CdRom0\Disc\Setup.exe) name the same
// file: equal once each UTF-16 unit is folded to upper case, as the object
// manager and the file systems compare names. The fold is the one of
// Windows' upcase table for a-z, the Latin-1 letters (a with grave to thorn,
// y with diaeresis), basic Greek and basic Cyrillic; any other unit must be
// equal as it is, so a name that differs only in the case of a rarer letter
// counts as another file and its start is refused, never wrongly allowed.
bool SameKernelName(std::wstring_view a, std::wstring_view b);

// The process's id once it runs: resumed only where its image is `file`,
// by name and then by identity. Otherwise ended before it ran, raising
// NotTheDiscsFile (577) where its image is another file, and StartFailure
// with the Windows error where a query, or the resume, fails. `program` as
// the launcher names it.
std::uint32_t RunIfImageIs(SuspendedProcess process, const HeldFile& file,
                           const std::string& program);

}  // namespace launcher
