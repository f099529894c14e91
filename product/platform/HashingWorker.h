// Held disc files hashed: a file needed now by the thread that waits for
// it, and a file queued ahead of its need by one worker, one file at a
// time, in the order they were queued, while the run waits for something
// else. The launcher waits only for the digest of the file it is about to
// load or start. The Windows worker is a thread of its own, started with
// the first file queued ahead; the fake's hashing takes virtual time, and
// the preview's none (preview/HashingOnWait.h).
#pragma once

#include <memory>

#include "platform/HeldFile.h"
#include "platform/Sha256Digest.h"

namespace launcher {

// A file the run waits for now, hashed by the thread that waits; or one
// queued ahead of its need, hashed on the worker while the run waits, and
// maybe while a program the launcher started reads the same drive, whose
// reads go first.
enum class Pace { Needed, Background };

// One queued file's digest. Destroying it takes the file out of the queue,
// or stops its hashing and waits for the read in flight, so the file may be
// let go right after.
class PendingDigest {
 public:
  virtual ~PendingDigest() = default;
  // Waits for the file's own digest only; raises what hashing raised. May
  // be asked again.
  virtual Sha256Digest Wait() = 0;
};

class HashingWorker {
 public:
  virtual ~HashingWorker() = default;
  // `file` must stay held until the returned digest is destroyed.
  virtual std::unique_ptr<PendingDigest> Queue(HeldFile& file, Pace pace) = 0;
};

}  // namespace launcher
