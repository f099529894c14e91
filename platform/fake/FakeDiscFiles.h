// In-memory disc files for host tests: each with the size and digest a test
// sets (the fake hashes nothing) and the virtual time its hashing takes on
// the fake platform's clock, and a record of when each file was held, hashed
// and let go.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HeldFile.h"
#include "platform/fake/FakePlatform.h"

namespace launcher::fake {

struct FakeFile {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  // Virtual time hashing the whole file takes.
  std::uint32_t hashMilliseconds = 0;
  // A read that fails with this Windows error, once hashing has begun.
  std::uint32_t readError = 0;
};

// One hold of a file: when it began and ended, and when hashing ran.
struct Holding {
  struct Slice {
    std::uint64_t time;
    std::uint32_t milliseconds;

    friend bool operator==(const Slice&, const Slice&) = default;
  };
  std::string name;
  std::uint64_t from;
  std::optional<std::uint64_t> until;  // none while still held
  std::vector<Slice> hashing;
};

class FakeDiscFiles final : public DiscFiles {
 public:
  // Hashing advances `clock`, which must outlive this and every held file.
  explicit FakeDiscFiles(FakePlatform& clock) noexcept : clock_(clock) {}

  void Put(const std::wstring& name, FakeFile file);
  // A file that is there but can't be opened, with that Windows error.
  void Refuse(const std::wstring& name, std::uint32_t error);

  // Throws LauncherError 2 for a file not put, and a refused file's error.
  std::unique_ptr<HeldFile> Hold(std::wstring_view name) override;

  const std::vector<Holding>& Holdings() const { return holdings_; }

 private:
  class Held;

  FakePlatform& clock_;
  std::map<std::wstring, FakeFile, std::less<>> files_;
  std::map<std::wstring, std::uint32_t, std::less<>> refused_;
  std::vector<Holding> holdings_;
};

}  // namespace launcher::fake
