// In-memory disc files for host tests: each with the size and digest a test
// sets (the fake hashes nothing) and the virtual time hashing it takes on
// FakeHashing's worker, and a record of when each file was held and let go.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HeldFile.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher::fake {

struct FakeFile {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  // Virtual time hashing the whole file takes.
  std::uint32_t hashMilliseconds = 0;
  // A read that fails with this Windows error, once hashing has begun.
  std::uint32_t readError = 0;
  // Its reparse point's tag; 0: none.
  std::uint32_t reparseTag = 0;
  // The tag a reparse point set on it gets once it has been hashed, as
  // another program with attribute access could set it meanwhile; 0: none
  // set.
  std::uint32_t tagAfterHash = 0;
  // Reading its facts again, its kernel name or its identity fails with
  // this error.
  std::uint32_t factsError = 0;
  std::uint32_t kernelNameError = 0;
  std::uint32_t identityError = 0;
};

// One hold of a file: when it began and ended.
struct Holding {
  std::string name;
  std::uint64_t from;
  std::optional<std::uint64_t> until;  // none while still held
};

// A file FakeDiscFiles holds, as FakeHashing's worker hashes it.
class FakeHeldFile : public HeldFile {
 public:
  virtual const std::string& Name() const = 0;
  virtual std::uint32_t HashMilliseconds() const = 0;
};

class FakeDiscFiles final : public DiscFiles {
 public:
  // Holdings are timed on `clock`, which must outlive this and every held
  // file.
  explicit FakeDiscFiles(FakePlatform& clock) noexcept : clock_(clock) {}

  void Put(const std::wstring& name, FakeFile file);
  // A file that is there but can't be opened, with that Windows error.
  void Refuse(const std::wstring& name, std::uint32_t error);
  // Holding `name` raises `error` as it stands.
  void Refuse(const std::wstring& name, LauncherError error);

  // Throws LauncherError 2 for a file not put, and a refused file's error.
  std::unique_ptr<HeldFile> Hold(std::wstring_view name) override;

  const std::vector<Holding>& Holdings() const { return holdings_; }
  // The names of the files held now, in the order they were held.
  std::vector<std::string> HeldNow() const;

 private:
  class Held;

  FakePlatform& clock_;
  std::map<std::wstring, FakeFile, std::less<>> files_;
  std::map<std::wstring, LauncherError, std::less<>> refused_;
  std::vector<Holding> holdings_;
};

}  // namespace launcher::fake
