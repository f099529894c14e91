// Files of the disc folder held open so that no one can write, rename or
// delete them while the launcher checks them against its list and then
// loads or starts them, and hashed with the system's own SHA-256. Hashing
// can go in slices, each within a time budget, so it fits into waits the
// launcher makes anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/Sha256Digest.h"

namespace launcher {

class HeldFile {
 public:
  virtual ~HeldFile() = default;

  virtual std::uint64_t Size() const = 0;
  // Hashes on for at most about `milliseconds` (a read in flight finishes);
  // returns the time it took. Returns 0 at once once everything is hashed.
  virtual std::uint32_t Hash(std::uint32_t milliseconds) = 0;
  // Hashes what is left; the digest of the whole file.
  virtual Sha256Digest Finish() = 0;
};

class DiscFiles {
 public:
  virtual ~DiscFiles() = default;

  // Holds `name`, relative to the disc folder (such as "res\\Drassil.exe"),
  // until the returned file is destroyed. Throws LauncherError with the
  // open's Windows error when it can't be held.
  virtual std::unique_ptr<HeldFile> Hold(std::wstring_view name) = 0;
};

}  // namespace launcher
