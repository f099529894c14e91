// The hashing worker in virtual time: a file needed now from when it was
// queued, by its waiter; the files queued ahead one after the other, each
// from when it was queued or the one before it was done; each taking the
// virtual time its FakeFile says. Hashing goes on while the fake clock
// moves (in Sleep, say); waiting for a digest moves the clock to the end
// of that file's hashing only, and is no Sleep. A record of each file's
// hashing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HashingWorker.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher::fake {

struct HashingJob {
  std::string name;
  Pace pace;
  std::uint64_t queued;
  std::uint64_t from;
  std::uint64_t until;
  std::optional<std::uint64_t> stopped;  // when its digest was let go before `until`

  friend bool operator==(const HashingJob&, const HashingJob&) = default;
};

class FakeHashing final : public HashingWorker {
 public:
  // `clock` must outlive this. Hashes only FakeDiscFiles' files.
  explicit FakeHashing(FakePlatform& clock) noexcept : clock_(clock) {}

  std::unique_ptr<PendingDigest> Queue(HeldFile& file, Pace pace) override;

  const std::vector<HashingJob>& Jobs() const { return jobs_; }

 private:
  class Digest;

  // When the worker is free of every file queued so far.
  std::uint64_t FreeAt() const;

  FakePlatform& clock_;
  std::vector<HashingJob> jobs_;
};

}  // namespace launcher::fake
