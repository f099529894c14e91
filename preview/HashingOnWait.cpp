#include "preview/HashingOnWait.h"

#include <exception>
#include <optional>

namespace launcher {
namespace {

class DigestOnWait final : public PendingDigest {
 public:
  explicit DigestOnWait(HeldFile& file) noexcept : file_(file) {}

  Sha256Digest Wait() override {
    if (!digest_ && !failure_) {
      try {
        digest_ = file_.Hash(never_);
      } catch (...) {
        failure_ = std::current_exception();
      }
    }
    if (failure_) std::rethrow_exception(failure_);
    return *digest_;
  }

 private:
  HeldFile& file_;
  const std::atomic<bool> never_{false};
  std::optional<Sha256Digest> digest_;
  std::exception_ptr failure_;
};

}  // namespace

std::unique_ptr<PendingDigest> HashingOnWait::Queue(HeldFile& file, Pace /*pace*/) {
  return std::make_unique<DigestOnWait>(file);
}

}  // namespace launcher
