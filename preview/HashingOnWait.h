// Hashes on the caller's thread, at the first Wait: for a run whose files
// hash in no time (LauncherPreview's, from its record).
#pragma once

#include <memory>

#include "platform/HashingWorker.h"

namespace launcher {

class HashingOnWait final : public HashingWorker {
 public:
  std::unique_ptr<PendingDigest> Queue(HeldFile& file, Pace pace) override;
};

}  // namespace launcher
