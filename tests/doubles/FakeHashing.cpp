/*
 * Fixes a file's whole hashing span when it is queued, then lets the fake clock show how much of
 * it came to pass. Wait moves the clock to the span's end and only then hashes the file; a digest
 * let go earlier records a stop, which the start of the next file queued ahead takes into account.
 */
#include "tests/doubles/FakeHashing.h"

#include <algorithm>
#include <stdexcept>

#include "tests/doubles/FakeDiscFiles.h"

namespace launcher::fake {

class FakeHashing::Digest final : public PendingDigest {
 public:
  Digest(FakeHashing& worker, FakeHeldFile& file, std::size_t index) noexcept
      : worker_(worker), file_(file), index_(index) {}
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  ~Digest() override {
    HashingJob& job = worker_.jobs_[index_];
    const std::uint64_t now = worker_.clock_.Now();
    // A job dropped before its turn stops at its start: one set for 100 to 150 and dropped at 30
    // gets 100.
    if (now < job.until) job.stopped = std::max(now, job.from);
  }

  Sha256Digest Wait() override {
    worker_.clock_.AdvanceTo(worker_.jobs_[index_].until);
    const std::atomic<bool> never{false};
    return *file_.Hash(never);
  }

 private:
  FakeHashing& worker_;
  FakeHeldFile& file_;
  // An index, as a reference into jobs_ would dangle once Queue makes the vector grow.
  std::size_t index_;
};

std::uint64_t FakeHashing::FreeAt() const {
  std::uint64_t free = 0;
  for (const HashingJob& job : jobs_) free = std::max(free, job.stopped.value_or(job.until));
  return free;
}

std::unique_ptr<PendingDigest> FakeHashing::Queue(HeldFile& file, Pace pace) {
  auto* fakeFile = dynamic_cast<FakeHeldFile*>(&file);
  if (fakeFile == nullptr) throw std::logic_error("FakeHashing hashes FakeDiscFiles' files only");
  const std::uint64_t now = clock_.Now();
  // A file needed now is hashed by its waiter, whatever the worker does.
  const std::uint64_t from = pace == Pace::Needed ? now : std::max(now, FreeAt());
  jobs_.push_back({fakeFile->Name(), pace, now, from, from + fakeFile->HashMilliseconds(), {}});
  return std::make_unique<Digest>(*this, *fakeFile, jobs_.size() - 1);
}

}  // namespace launcher::fake
