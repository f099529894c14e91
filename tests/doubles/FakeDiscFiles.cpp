/*
 * Keeps disc files in memory and logs how long they are held. Hold looks for a refusal first, then
 * for the file, appends an open Holding and returns a Held that knows its place in that log.
 * Destroying the Held writes the end time there, and HeldNow lists the entries that have none yet.
 * The FakeDiscFiles and its clock must therefore outlive the files handed out.
 */
#include "tests/doubles/FakeDiscFiles.h"

#include <string>
#include <utility>

#include "platform/HeldPath.h"

namespace launcher::fake {

// Works on two views of one file: a copy taken at the hold, which fixes size, digest and most
// errors, and a reference to the stored file, through which later changes to its facts show.
class FakeDiscFiles::Held final : public FakeHeldFile {
 public:
  // `live` is the file as put, whose tag may change while it is held.
  Held(std::string name, FakeFile& live, FakePlatform& clock, std::vector<Holding>& holdings,
       std::size_t index)
      : name_(std::move(name)),
        file_(live),
        live_(live),
        clock_(clock),
        holdings_(holdings),
        index_(index) {}
  // A copy would end the same holding a second time, when it is destroyed.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() override { holdings_[index_].until = clock_.Now(); }

  std::uint64_t Size() const override { return file_.size; }
  const std::string& Name() const override { return name_; }
  std::uint32_t HashMilliseconds() const override { return file_.hashMilliseconds; }

  std::optional<Sha256Digest> Hash(const std::atomic<bool>& stop) override {
    // Checked first, so a stopped hash neither raises the read error nor changes the tag.
    if (stop) return std::nullopt;
    if (file_.readError != 0) {
      throw LauncherError(file_.readError, name_ + " could not be checked", name_);
    }
    // Written to the stored file and not to the copy: Facts reports the new tag afterwards, while
    // FactsWhenHeld keeps the old one.
    if (live_.tagAfterHash != 0) live_.reparseTag = live_.tagAfterHash;
    return file_.sha256;
  }

  EntryFacts FactsWhenHeld() const override { return FactsOf(file_); }
  EntryFacts Facts() const override {
    if (live_.factsError != 0) throw LauncherError(live_.factsError, "facts");
    return FactsOf(live_);
  }
  std::wstring KernelName() const override {
    if (file_.kernelNameError != 0) throw LauncherError(file_.kernelNameError, "kernel name");
    // Widens byte by byte, which gives the right name for ASCII.
    return KernelNameOf(std::wstring(name_.begin(), name_.end()));
  }
  EntryIdentity Identity() const override {
    if (file_.identityError != 0) throw LauncherError(file_.identityError, "identity");
    return IdentityOf(std::wstring(name_.begin(), name_.end()));
  }

 private:
  std::string name_;
  static EntryFacts FactsOf(const FakeFile& file) {
    constexpr std::uint32_t kArchive = 0x20;
    return {file.reparseTag != 0 ? kArchive | kFileAttributeReparsePoint : kArchive,
            file.reparseTag};
  }

  FakeFile file_;  // as held
  FakeFile& live_;
  FakePlatform& clock_;
  std::vector<Holding>& holdings_;
  // An index and not a pointer, because the log is a vector and may move its elements when another
  // file is held.
  std::size_t index_;
};

void FakeDiscFiles::Put(const std::wstring& name, FakeFile file) {
  // Hold checks refusals first, so an old one would hide the file put here.
  refused_.erase(name);
  files_[name] = file;
}

void FakeDiscFiles::Refuse(const std::wstring& name, std::uint32_t error) {
  const std::string narrow = Narrow(name);
  // As the walk of the held path raises it: 577 in its own words.
  Refuse(name, error == kErrorInvalidImageHash
                   ? NotTheDiscsFile(narrow)
                   : LauncherError(error, narrow + " could not be opened", narrow));
}

void FakeDiscFiles::Refuse(const std::wstring& name, LauncherError error) {
  refused_.insert_or_assign(name, std::move(error));
}

std::unique_ptr<HeldFile> FakeDiscFiles::Hold(std::wstring_view name) {
  const std::string narrow = Narrow(name);
  if (const auto refused = refused_.find(name); refused != refused_.end()) throw refused->second;
  const auto found = files_.find(name);
  if (found == files_.end()) throw LauncherError(2, narrow + " could not be opened", narrow);
  // Entries are not removed from the log, so the index passed below stays right for the life of
  // the Held.
  holdings_.push_back({narrow, clock_.Now(), std::nullopt});
  return std::make_unique<Held>(narrow, found->second, clock_, holdings_, holdings_.size() - 1);
}

std::vector<std::string> FakeDiscFiles::HeldNow() const {
  std::vector<std::string> held;
  for (const Holding& holding : holdings_) {
    if (!holding.until) held.push_back(holding.name);
  }
  return held;
}

}  // namespace launcher::fake
