// The dry-run platform's system for host tests: FakePlatform as the read
// side and the component calls, a fake file reader in which every program
// is a valid 32-bit GUI program unless a test says otherwise, and the
// functions' lookup through the fake's own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launcher/FileList.h"
#include "preview/DryRunPlatform.h"
#include "tests/doubles/FakeDiscFiles.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher::preview {

// The fake's key of the model, in its ANSI text.
inline const std::string kVortanex = "SOFTWARE\\VORTANEX";
inline const std::wstring kSysWow64 = L"C:\\Windows\\SysWOW64";

// A test's system, set up on the fake.
using Arrange = std::function<void(fake::FakePlatform&)>;

// Windows 10 with SysWOW64, whose tool has recorded a model.
void Windows10With64Bits(fake::FakePlatform& p);
// Windows 11 with SysWOW64, as a fresh PC: no model recorded yet.
void Windows11WithoutModel(fake::FakePlatform& p);
// 32-bit Windows 10 whose disc lacks Ostrel.dll.
void Windows10WithoutOstrel(fake::FakePlatform& p);

// A program Windows refuses: missing (2), a folder (5) or text (193).
struct Refused {
  std::wstring program;  // as the launcher names it
  std::uint32_t error;
};

class FakeProgramFiles final : public ProgramFiles {
 public:
  void Refuse(const std::wstring& path, std::uint32_t error) { refused_[path] = error; }
  ProgramFile Read(const std::wstring& path) override;
  // How often each program's file was read.
  const std::map<std::wstring, int>& Reads() const { return reads_; }

 private:
  std::map<std::wstring, std::uint32_t> refused_;
  std::map<std::wstring, int> reads_;
};

class FakeComponentLookup final : public ComponentLookup {
 public:
  explicit FakeComponentLookup(fake::FakePlatform& platform) : platform_(platform) {}
  void Find(ComponentFunction function) override { platform_.LookUp(function); }

 private:
  fake::FakePlatform& platform_;
};

std::wstring DescribeForTests(std::uint32_t number);

// The file list the release would write for the test disc: each listed file with
// its own size (1000 and up) and digest (its first byte the file's place,
// counted from 1).
FileList ListedDisc();

// The test disc's listed files, as the file list has them but for `changed`
// (its digest's last bit flipped), `missing` and `unreadable`. Hashing a setup program
// takes `setupHashMilliseconds`, each other file `otherHashMilliseconds`.
struct ListedDiscChanges {
  std::wstring changed;
  std::wstring missing;
  std::wstring unreadable;  // its read fails with error 23 while hashing
  std::uint32_t setupHashMilliseconds = 0;
  std::uint32_t otherHashMilliseconds = 0;
  std::wstring redirected{};  // its path leads elsewhere: held, it fails with 577
};
void PutListedDisc(fake::FakeDiscFiles& files, const ListedDiscChanges& changes);

// Owns the parts a DrySystem refers to.
struct FakeDrySystem {
  explicit FakeDrySystem(const std::vector<Refused>& refused = {},
                         const std::wstring& folder = L"D:\\");
  fake::FakePlatform reads;
  FakeProgramFiles programs;
  FakeComponentLookup lookup{reads};
  // Empty: tests with a file list put the files it names.
  fake::FakeDiscFiles files{reads};
  DrySystem system;
};

}  // namespace launcher::preview
