// The disc's listed files as the preview's first run held and hashed them,
// replayed to every later run (preview/ReadBook.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/HeldFile.h"
#include "preview/ReadBook.h"

namespace launcher::preview {

// A listed file as holding it found it: its size and its digest, or the
// error hashing it raised, and its facts, which it keeps in every later
// run. (The error holding it raised is the book's.)
struct HoldAnswer {
  std::uint64_t size = 0;
  std::variant<Sha256Digest, LauncherError> sha256;
  EntryFacts facts;
};

// The kernel's name of disc file `name` in a dry run, which both its
// recorded hold and the dry start of it give: no file changes under a dry
// run.
inline std::wstring DryKernelName(std::wstring_view name) {
  return L"(disc folder)\\" + std::wstring(name);
}
// Its identity there, likewise the same for both.
inline EntryIdentity DryIdentity(std::wstring_view name) {
  return {0, std::hash<std::wstring_view>{}(name)};
}

// Each listed file of the disc held and hashed once, at its first hold: the
// launcher's check in every later run holds the record, whose hashing takes
// no time, so the waits the check hashes in stay as long as the launcher's.
class RecordedDiscFiles final : public DiscFiles {
 public:
  explicit RecordedDiscFiles(DiscFiles& live) noexcept : live_(live) {}
  std::unique_ptr<HeldFile> Hold(std::wstring_view name) override;

  // What holding `name` found; none when no run held it.
  const ReadBook<std::wstring, HoldAnswer>::Answer* Held(std::wstring_view name) const {
    return holds_.Find(std::wstring(name));
  }

 private:
  DiscFiles& live_;
  ReadBook<std::wstring, HoldAnswer> holds_;
};

}  // namespace launcher::preview
