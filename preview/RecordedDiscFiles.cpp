/*
 * Even a name's first caller gets a replaying object: the live file is held, hashed in full and
 * let go inside Hold, and only its recorded answer is kept.
 */
#include "preview/RecordedDiscFiles.h"

#include <atomic>
#include <optional>
#include <utility>

namespace launcher::preview {
namespace {

// A listed file held again from the record: hashed already, at no cost.
class RecordedFile final : public HeldFile {
 public:
  RecordedFile(std::wstring name, HoldAnswer answer)
      : name_(std::move(name)), answer_(std::move(answer)) {}
  std::uint64_t Size() const override { return answer_.size; }
  std::optional<Sha256Digest> Hash(const std::atomic<bool>& /*stop*/) override {
    // A failed hash surfaces here, not at Hold, and again on every call.
    if (const auto* error = std::get_if<LauncherError>(&answer_.sha256)) throw *error;
    return std::get<Sha256Digest>(answer_.sha256);
  }
  EntryFacts FactsWhenHeld() const override { return answer_.facts; }
  // Equal to FactsWhenHeld, so comparing the two shows no change.
  EntryFacts Facts() const override { return answer_.facts; }
  std::wstring KernelName() const override { return DryKernelName(name_); }
  EntryIdentity Identity() const override { return DryIdentity(name_); }

 private:
  std::wstring name_;
  HoldAnswer answer_;
};

}  // namespace

std::unique_ptr<HeldFile> RecordedDiscFiles::Hold(std::wstring_view name) {
  const std::wstring key(name);
  // An error from live_.Hold leaves the lambda, so the book records it in place of an answer.
  return std::make_unique<RecordedFile>(key, holds_.Once(key, false, [this, &key] {
    const std::unique_ptr<HeldFile> file = live_.Hold(key);
    HoldAnswer answer{file->Size(), Sha256Digest{}, file->FactsWhenHeld()};
    try {
      // Never set, so Hash isn't asked to stop and its result is dereferenced unchecked.
      const std::atomic<bool> never{false};
      answer.sha256 = *file->Hash(never);
    } catch (const LauncherError& error) {
      // Caught here so that size and facts survive a failed hash.
      answer.sha256 = error;
    }
    return answer;
  }));
}

}  // namespace launcher::preview
