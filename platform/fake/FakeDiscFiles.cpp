#include "platform/fake/FakeDiscFiles.h"

#include <algorithm>
#include <string>
#include <utility>

namespace launcher::fake {

class FakeDiscFiles::Held final : public HeldFile {
 public:
  Held(std::string name, FakeFile file, FakePlatform& clock, std::vector<Holding>& holdings,
       std::size_t index)
      : name_(std::move(name)), file_(file), clock_(clock), holdings_(holdings), index_(index) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // The entry is reached by index because the vector may move its elements as more holds are
  // added; entries are not removed, so the index stays right.
  ~Held() override { holdings_[index_].until = clock_.Now(); }

  std::uint64_t Size() const override { return file_.size; }

  std::uint32_t Hash(std::uint32_t milliseconds) override {
    if (file_.readError != 0) {
      throw LauncherError(file_.readError, name_ + " could not be checked", name_);
    }
    const std::uint32_t used = std::min(milliseconds, file_.hashMilliseconds - hashed_);
    if (used == 0) return 0;
    holdings_[index_].hashing.push_back({clock_.Now(), used});
    hashed_ += used;
    clock_.Sleep(used);
    return used;
  }

  Sha256Digest Finish() override {
    Hash(file_.hashMilliseconds - hashed_);
    return file_.sha256;
  }

 private:
  std::string name_;
  FakeFile file_;
  FakePlatform& clock_;
  std::vector<Holding>& holdings_;
  std::size_t index_;
  std::uint32_t hashed_ = 0;
};

void FakeDiscFiles::Put(const std::wstring& name, FakeFile file) {
  // Lifts an earlier refusal, which Hold would otherwise still find first.
  refused_.erase(name);
  files_[name] = file;
}

void FakeDiscFiles::Refuse(const std::wstring& name, std::uint32_t error) {
  refused_[name] = error;
}

std::unique_ptr<HeldFile> FakeDiscFiles::Hold(std::wstring_view name) {
  const std::string narrow = Narrow(name);
  if (const auto refused = refused_.find(name); refused != refused_.end()) {
    throw LauncherError(refused->second, narrow + " could not be opened", narrow);
  }
  const auto found = files_.find(name);
  if (found == files_.end()) throw LauncherError(2, narrow + " could not be opened", narrow);
  holdings_.push_back({narrow, clock_.Now(), std::nullopt, {}});
  return std::make_unique<Held>(narrow, found->second, clock_, holdings_, holdings_.size() - 1);
}

}  // namespace launcher::fake
