#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "launcher/FileList.h"

namespace launcher {
namespace {

using Slot = std::vector<std::uint8_t>;

void PutWord(Slot& slot, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    slot[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The slot as the build leaves it.
Slot Unfilled() {
  Slot slot(kFileListSlotBytes);
  const std::string magic = "VORTANEX-DISCLST";
  std::copy(magic.begin(), magic.end(), slot.begin());
  PutWord(slot, 16, 1);
  return slot;
}

constexpr std::size_t kEntry = 112;

// A list as disc/file_list.py writes it: entry i has size 1000 + i and a
// digest of bytes i + 1.
Slot WellFormed() {
  Slot slot = Unfilled();
  PutWord(slot, 20, 1);
  PutWord(slot, 24, static_cast<std::uint32_t>(kListedFiles.size()));
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const std::size_t at = 32 + i * kEntry;
    for (std::size_t c = 0; c < kListedFiles[i].size(); ++c) {
      slot[at + c] = static_cast<std::uint8_t>(kListedFiles[i][c]);
    }
    PutWord(slot, at + 72, static_cast<std::uint32_t>(1000 + i));
    std::fill_n(slot.begin() + static_cast<std::ptrdiff_t>(at + 80), 32,
                static_cast<std::uint8_t>(i + 1));
  }
  return slot;
}

TEST(FileList, AWellFormedListNamesEachFileWithItsSizeAndDigest) {
  const FileListReading reading = ReadFileList(WellFormed());
  const auto* list = std::get_if<FileList>(&reading);
  ASSERT_NE(list, nullptr);
  using Found = std::tuple<std::wstring, std::uint64_t, Sha256Digest>;
  std::vector<Found> found;
  std::vector<Found> expected;
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const ListedFile* file = list->Find(kListedFiles[i]);
    if (file != nullptr) found.emplace_back(file->name, file->size, file->sha256);
    Sha256Digest digest;
    digest.fill(static_cast<std::uint8_t>(i + 1));
    expected.emplace_back(kListedFiles[i], 1000 + i, digest);
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(list->Find(L"Launcher.exe"), nullptr);
  EXPECT_EQ(list->Find(L"res\\drassil.exe"), nullptr);
}

// All eight bytes of a size count: a 4 GiB setup program and one of a few
// bytes must not read alike.
TEST(FileList, ListedSizesAreReadWhole) {
  for (const std::uint64_t size :
       {std::uint64_t{0x100000000} + 1002, std::uint64_t{0x0102030405060708}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    Slot slot = WellFormed();
    for (std::size_t i = 0; i < 8; ++i) {
      slot[32 + 2 * kEntry + 72 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    const FileListReading reading = ReadFileList(slot);
    const auto* list = std::get_if<FileList>(&reading);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->files[2].name, kListedFiles[2]);
    EXPECT_EQ(list->files[2].size, size);
  }
}

TEST(FileList, Readings) {
  enum class Is { None, Listed, Damaged };
  struct Case {
    const char* name;
    std::function<Slot()> slot;
    Is reading;
  };
  const auto changed = [](Slot (*base)(), const std::function<void(Slot&)>& change) {
    return [base, change] {
      Slot slot = base();
      change(slot);
      return slot;
    };
  };
  const Case cases[] = {
      {"the unfilled slot", Unfilled, Is::None},
      {"a well-formed list", WellFormed, Is::Listed},
      {"a list with its last entry's size near 2^64",
       changed(WellFormed, [](Slot& s) { std::fill_n(s.begin() + 32 + 5 * kEntry + 72, 8, 0xFF); }),
       Is::Listed},
      {"an empty list: filled, count 0", changed(Unfilled, [](Slot& s) { PutWord(s, 20, 1); }),
       Is::Damaged},
      {"a list cut short of its last entry",
       changed(WellFormed,
               [](Slot& s) {
                 PutWord(s, 24, 5);
                 std::fill_n(s.begin() + 32 + 5 * kEntry, kEntry, 0);
               }),
       Is::Damaged},
      {"a slot shorter than 4096 bytes", changed(WellFormed, [](Slot& s) { s.pop_back(); }),
       Is::Damaged},
      {"a count past the slot's end",
       changed(WellFormed, [](Slot& s) { PutWord(s, 24, 0xFFFFFFFF); }), Is::Damaged},
      {"a path it doesn't know", changed(WellFormed, [](Slot& s) { s[32 + 2 * kEntry] = 'X'; }),
       Is::Damaged},
      {"a path with bytes after its NUL",
       changed(WellFormed, [](Slot& s) { s[32 + kEntry + 71] = 'x'; }), Is::Damaged},
      {"the listed paths in another order",
       changed(WellFormed,
               [](Slot& s) {
                 std::swap_ranges(s.begin() + 32, s.begin() + 32 + 72, s.begin() + 32 + kEntry);
               }),
       Is::Damaged},
      {"bytes past the list", changed(WellFormed, [](Slot& s) { s.back() = 1; }), Is::Damaged},
      {"an unfilled slot with bytes in it", changed(Unfilled, [](Slot& s) { s[40] = 1; }),
       Is::Damaged},
      {"an unfilled slot with a count", changed(Unfilled, [](Slot& s) { PutWord(s, 24, 6); }),
       Is::Damaged},
      {"a filled mark of 2", changed(WellFormed, [](Slot& s) { PutWord(s, 20, 2); }), Is::Damaged},
      {"another magic", changed(WellFormed, [](Slot& s) { s[0] = 'W'; }), Is::Damaged},
      {"version 2", changed(WellFormed, [](Slot& s) { PutWord(s, 16, 2); }), Is::Damaged},
      {"a reserved word that is not 0", changed(Unfilled, [](Slot& s) { PutWord(s, 28, 1); }),
       Is::Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileListReading reading = ReadFileList(c.slot());
    EXPECT_EQ(std::holds_alternative<NoFileList>(reading), c.reading == Is::None);
    EXPECT_EQ(std::holds_alternative<FileList>(reading), c.reading == Is::Listed);
    EXPECT_EQ(std::holds_alternative<DamagedFileList>(reading), c.reading == Is::Damaged);
  }
}

}  // namespace
}  // namespace launcher
