// Files of the disc folder held open so that no one can write, rename or
// delete them while the launcher checks them against its file list and then
// loads or starts them, and hashed with our own SHA-256 (platform/Sha256.h)
// through the held handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/EntryFacts.h"
#include "platform/LauncherError.h"
#include "platform/Sha256Digest.h"
#include "platform/WindowsErrors.h"

namespace launcher {

// What a file raises that is not the one the disc was made with, whether its
// bytes differ or its path leads elsewhere; `name` as the launcher names it.
inline LauncherError NotTheDiscsFile(const std::string& name) {
  return {kErrorInvalidImageHash, name + " is not the file the disc was made with", name};
}

class HeldFile {
 public:
  virtual ~HeldFile() = default;

  virtual std::uint64_t Size() const = 0;
  // The digest of the whole file, read from its start in large sequential
  // reads; none once `stop` is set, which is looked at between reads. Raises
  // LauncherError ("X could not be checked") when a read fails. Any thread
  // may call it, one at a time.
  virtual std::optional<Sha256Digest> Hash(const std::atomic<bool>& stop) = 0;

  // What the file said of itself as the walk to it judged it, and what the
  // held handle says now; Facts raises LauncherError with the Windows error.
  // Anyone who may write its attributes can set a reparse point on a held
  // file, as no share mode keeps attribute-only opens out.
  virtual EntryFacts FactsWhenHeld() const = 0;
  virtual EntryFacts Facts() const = 0;
  // The file as the kernel names it (\Device\CdRom0\Disc\Setup.exe), for
  // the image check of a start (platform/SuspendedProcess.h). Raises
  // LauncherError with the Windows error.
  virtual std::wstring KernelName() const = 0;
  // Which file is held, for the same check: a name is not a file, as a
  // case-sensitive folder can hold two that fold to one name. Raises
  // LauncherError with the Windows error.
  virtual EntryIdentity Identity() const = 0;
};

class DiscFiles {
 public:
  virtual ~DiscFiles() = default;

  // Holds `name`, relative to the disc folder (such as "res\\Drassil.exe"),
  // and the folders above it, until the returned file is destroyed. Throws
  // NotTheDiscsFile where the path to it redirects a name, and
  // LauncherError with the open's Windows error when it can't be held.
  virtual std::unique_ptr<HeldFile> Hold(std::wstring_view name) = 0;
};

}  // namespace launcher
