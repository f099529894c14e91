/*
 * Builds file-list slots byte by byte at fixed offsets and checks how such slots are read,
 * written, located and described in words. The damaged slots start from a good one and change a
 * detail of it, so a failing case points at the rule concerned. A reading is one of three
 * outcomes: no list, a list, or damage with a kind and a number. The writer is held to the same
 * handmade bytes, so reader and writer can't drift from the format together. Literal counts and
 * entry numbers below assume six listed files and must change with that list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "launcher/FileList.h"

namespace launcher {
namespace {

using Slot = std::vector<std::uint8_t>;

// Stores the low byte first, whatever the byte order of the machine. 0x100 at offset 28 becomes 00
// 01 00 00, so the 1 lands in byte 29. The slot must already reach offset + 4, as nothing here
// grows it.
void PutWord(Slot& slot, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    slot[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The slot as a developer's build leaves it.
Slot Unfilled() {
  // The vector starts zeroed, which already gives the filled mark at 20, the count at 24, the
  // needed word at 28 and the entries from 32 on their unfilled values.
  Slot slot(kFileListSlotBytes);
  // Exactly 16 characters, so it fills bytes 0 to 15 with no NUL and the version follows directly
  // at 16.
  const std::string magic = "VORTANEX-DISCLST";
  std::copy(magic.begin(), magic.end(), slot.begin());
  PutWord(slot, 16, 1);
  return slot;
}

// The slot as a release build leaves it: needed word 1.
Slot UnfilledInARelease() {
  Slot slot = Unfilled();
  // This word alone sets the two builds' unfilled slots apart. With 0 here an unfilled slot reads
  // as no file list, with 1 as a missing one.
  PutWord(slot, 28, 1);
  return slot;
}

// 72 bytes of path, 8 of size and 32 of digest. Within an entry the size starts at 72 and the
// digest at 80.
constexpr std::size_t kEntry = 112;

// A file list as disc/file_list.py writes it: entry i has size 1000 + i and a
// digest of bytes i + 1.
Slot WellFormed() {
  Slot slot = Unfilled();
  PutWord(slot, 20, 1);
  PutWord(slot, 24, static_cast<std::uint32_t>(kListedFiles.size()));
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    // The entries follow the 32-byte header without gaps: entry 2 starts at 32 + 2 * 112 = 256.
    const std::size_t at = 32 + i * kEntry;
    // Each wide character is narrowed to one byte, which loses nothing while the listed paths are
    // ASCII. The rest of the 72 bytes stays zero, as the reader takes bytes after the NUL for a
    // malformed path.
    for (std::size_t c = 0; c < kListedFiles[i].size(); ++c) {
      slot[at + c] = static_cast<std::uint8_t>(kListedFiles[i][c]);
    }
    // Writes only the low half of the 8-byte size; the high half at 76 keeps its zeros. Sizes of 4
    // GiB and more have a test of their own.
    PutWord(slot, at + 72, static_cast<std::uint32_t>(1000 + i));
    std::fill_n(slot.begin() + static_cast<std::ptrdiff_t>(at + 80), 32,
                static_cast<std::uint8_t>(i + 1));
  }
  return slot;
}

TEST(FileList, AWellFormedListNamesEachFileWithItsSizeAndDigest) {
  // Kept in a named variable because the list pointer below points into it and would dangle if it
  // came from a temporary.
  const FileListReading reading = ReadFileList(WellFormed());
  const auto* list = std::get_if<FileList>(&reading);
  ASSERT_NE(list, nullptr);
  using Found = std::tuple<std::wstring, std::uint64_t, Sha256Digest>;
  // Results are gathered and compared as a whole, so one failure prints every difference. A file
  // that isn't found makes this vector shorter than the expected one instead of ending in a null
  // dereference.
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
  // Neither name is in the list: the first is no listed file, the second differs from a listed one
  // only in the case of one letter. Find therefore compares case too.
  EXPECT_EQ(list->Find(L"Launcher.exe"), nullptr);
  EXPECT_EQ(list->Find(L"res\\drassil.exe"), nullptr);
}

// All eight bytes of a size count: a 4 GiB setup program and one of a few
// bytes must not read alike.
TEST(FileList, ListedSizesAreReadWhole) {
  // The first size has 1002 in its low word, just what entry 2 holds by default, so a reader that
  // dropped the high word would look right for the wrong reason. The second has eight different
  // bytes and shows up a wrong byte order; the third is the largest value the field can hold.
  for (const std::uint64_t size :
       {std::uint64_t{0x100000000} + 1002, std::uint64_t{0x0102030405060708}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    Slot slot = WellFormed();
    for (std::size_t i = 0; i < 8; ++i) {
      // Overwrites the size of entry 2, bytes 328 to 335: 32 + 224 + 72 = 328.
      slot[32 + 2 * kEntry + 72 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    const FileListReading reading = ReadFileList(slot);
    const auto* list = std::get_if<FileList>(&reading);
    ASSERT_NE(list, nullptr);
    // Makes sure that index 2 is the entry whose bytes were changed before its size is judged.
    ASSERT_EQ(list->files[2].name, kListedFiles[2]);
    EXPECT_EQ(list->files[2].size, size);
  }
}

// The damage a reading found; none for a file list or no file list.
DamagedFileList DamageOf(const FileListReading& reading) {
  // The empty value equals the default damage of a case below, so one comparison serves damaged
  // and undamaged rows alike. It can't tell no list from a list, which is why the kind of the
  // reading is checked separately.
  const auto* damaged = std::get_if<DamagedFileList>(&reading);
  return damaged != nullptr ? *damaged : DamagedFileList{};
}

TEST(FileList, Readings) {
  enum class Is { None, Listed, Damaged };
  struct Case {
    const char* name;
    // A maker rather than a slot, so each case gets fresh bytes when its turn comes and no change
    // leaks into another case.
    std::function<Slot()> slot;
    Is reading;
    // For a damaged one: the rule it breaks, and the number it says.
    DamagedFileList damage = {};
  };
  // The returned maker runs long after this call, so it copies both the base and the change.
  // Capturing the change by reference would leave it pointing at a temporary that is gone by the
  // time the loop runs.
  const auto changed = [](Slot (*base)(), const std::function<void(Slot&)>& change) {
    return [base, change] {
      Slot slot = base();
      change(slot);
      return slot;
    };
  };
  using enum FileListDamage;
  // The slot holds (4096 - 32) / 112 = 36 whole entries. A count of 36 ends at byte 4064, so it
  // passes the bounds rule and fails on its names, while 37 would end at 4176. The number beside
  // kMalformedPath is the entry's index from 0; the one beside kOtherFiles is the count the slot
  // claims.
  const Case cases[] = {
      {"the unfilled slot", Unfilled, Is::None},
      {"a well-formed file list", WellFormed, Is::Listed},
      {"a file list with its last entry's size near 2^64",
       changed(WellFormed, [](Slot& s) { std::fill_n(s.begin() + 32 + 5 * kEntry + 72, 8, 0xFF); }),
       Is::Listed},
      {"an empty file list: filled, count 0",
       changed(Unfilled, [](Slot& s) { PutWord(s, 20, 1); }),
       Is::Damaged,
       {kOtherFiles, 0}},
      {"a file list cut short of its last entry",
       changed(WellFormed,
               [](Slot& s) {
                 PutWord(s, 24, 5);
                 // Cleared along with the lower count, so that this is a consistent list of five.
                 // Left in place, the entry would be bytes past the list, which is damage of
                 // another kind.
                 std::fill_n(s.begin() + 32 + 5 * kEntry, kEntry, 0);
               }),
       Is::Damaged,
       {kOtherFiles, 5}},
      {"a file list with a seventh entry, past the six",
       changed(WellFormed,
               [](Slot& s) {
                 PutWord(s, 24, 7);
                 // The seventh entry starts at 32 + 6 * 112 = 704. One letter followed by zeros is
                 // a well-formed path, so the names are the only thing wrong.
                 s[32 + 6 * kEntry] = 'X';
               }),
       Is::Damaged,
       {kOtherFiles, 7}},
      {"a slot shorter than 4096 bytes",
       changed(WellFormed, [](Slot& s) { s.pop_back(); }),
       Is::Damaged,
       {kSlotSize, 4095}},
      {"a slot longer than 4096 bytes",
       changed(WellFormed, [](Slot& s) { s.push_back(0); }),
       Is::Damaged,
       {kSlotSize, 4097}},
      {"a count past the slot's end",
       changed(WellFormed, [](Slot& s) { PutWord(s, 24, 0xFFFFFFFF); }),
       Is::Damaged,
       {kCountPastTheSlot, 0xFFFFFFFF}},
      {"a count one past what the slot holds",
       changed(WellFormed, [](Slot& s) { PutWord(s, 24, 37); }),
       Is::Damaged,
       {kCountPastTheSlot, 37}},
      {"a count of all the slot holds",
       changed(WellFormed, [](Slot& s) { PutWord(s, 24, 36); }),
       Is::Damaged,
       {kOtherFiles, 36}},
      {"a path it doesn't know",
       changed(WellFormed, [](Slot& s) { s[32 + 2 * kEntry] = 'X'; }),
       Is::Damaged,
       {kOtherFiles, 6}},
      {"a listed path one letter longer",
       changed(WellFormed, [](Slot& s) { s[32 + kListedFiles[0].size()] = 'x'; }),
       Is::Damaged,
       {kOtherFiles, 6}},
      {"a path with bytes after its NUL",
       changed(WellFormed, [](Slot& s) { s[32 + kEntry + 71] = 'x'; }),
       Is::Damaged,
       {kMalformedPath, 1}},
      {"a path that is not ASCII",
       changed(WellFormed, [](Slot& s) { s[32 + 3 * kEntry] = 0xC3; }),
       Is::Damaged,
       {kMalformedPath, 3}},
      {"the listed paths in another order",
       changed(WellFormed,
               [](Slot& s) {
                 // Swaps just the 72-byte paths of entries 0 and 1; sizes and digests stay where
                 // they were. The same six names are present, so only their order can make this
                 // fail.
                 std::swap_ranges(s.begin() + 32, s.begin() + 32 + 72, s.begin() + 32 + kEntry);
               }),
       Is::Damaged,
       {kOtherFiles, 6}},
      {"bytes past the file list",
       changed(WellFormed, [](Slot& s) { s.back() = 1; }),
       Is::Damaged,
       {kBytesPastTheList, 0}},
      {"an unfilled slot with bytes in it",
       changed(Unfilled, [](Slot& s) { s[40] = 1; }),
       Is::Damaged,
       {kUnfilledWithEntries, 0}},
      {"an unfilled slot with a count",
       changed(Unfilled, [](Slot& s) { PutWord(s, 24, 6); }),
       Is::Damaged,
       {kUnfilledWithEntries, 0}},
      {"a filled mark of 2",
       changed(WellFormed, [](Slot& s) { PutWord(s, 20, 2); }),
       Is::Damaged,
       {kFilledMark, 2}},
      {"another magic",
       changed(WellFormed, [](Slot& s) { s[0] = 'W'; }),
       Is::Damaged,
       {kNotOurs, 0}},
      {"another magic's last byte",
       changed(Unfilled, [](Slot& s) { s[15] = 'U'; }),
       Is::Damaged,
       {kNotOurs, 0}},
      {"version 2",
       changed(WellFormed, [](Slot& s) { PutWord(s, 16, 2); }),
       Is::Damaged,
       {kNotOurs, 0}},
      // Older than the first: no release ever wrote it.
      {"version 0",
       changed(WellFormed, [](Slot& s) { PutWord(s, 16, 0); }),
       Is::Damaged,
       {kNotOurs, 0}},
      {"an unfilled slot of version 0",
       changed(Unfilled, [](Slot& s) { PutWord(s, 16, 0); }),
       Is::Damaged,
       {kNotOurs, 0}},
      {"a needed word of 2",
       changed(Unfilled, [](Slot& s) { PutWord(s, 28, 2); }),
       Is::Damaged,
       {kNotOurs, 0}},
      {"a needed word of 1 in its second byte",
       changed(WellFormed, [](Slot& s) { PutWord(s, 28, 0x100); }),
       Is::Damaged,
       {kNotOurs, 0}},
      {"a release build's unfilled slot of version 2",
       changed(UnfilledInARelease, [](Slot& s) { PutWord(s, 16, 2); }),
       Is::Damaged,
       {kNotOurs, 0}},
      // Its entries are the damage, not that the build requires them.
      {"a release build's unfilled slot with a count",
       changed(UnfilledInARelease, [](Slot& s) { PutWord(s, 24, 6); }),
       Is::Damaged,
       {kUnfilledWithEntries, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows break two rules at once and so fix which one is reported. A release build's
    // unfilled slot with version 2 is kNotOurs, and one with a count is kUnfilledWithEntries,
    // though both would otherwise count as missing.
    const FileListReading reading = ReadFileList(c.slot());
    EXPECT_EQ(std::holds_alternative<NoFileList>(reading), c.reading == Is::None);
    EXPECT_EQ(std::holds_alternative<FileList>(reading), c.reading == Is::Listed);
    EXPECT_EQ(std::holds_alternative<DamagedFileList>(reading), c.reading == Is::Damaged);
    EXPECT_EQ(DamageOf(reading), c.damage);
  }
}

// The two builds differ in what an unfilled slot means, and in nothing
// else: a release build's, left unfilled (signed by mistake, or emptied),
// stops at the gate; a filled slot reads the same in both.
TEST(FileList, AReleaseBuildRequiresItsFileList) {
  // std::get throws if the reading is not a list, so a broken reader ends the test here instead of
  // comparing empty values.
  const FileList listed = std::get<FileList>(ReadFileList(WellFormed()));
  using enum FileListNeed;
  const struct {
    const char* what;
    FileListNeed need;
    bool filled;
    FileListReading reading;
  } rows[] = {
      {"a developer's build, unfilled", kOptional, false, NoFileList{}},
      {"a release build, unfilled", kRequired, false, DamagedFileList{FileListDamage::kMissing, 0}},
      {"a developer's build, filled", kOptional, true, listed},
      {"a release build, filled", kRequired, true, listed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The filled rows go through the writer, the others through the maker of empty slots. value()
    // throws if the writer refuses the list, so a refusal can't pass for an unfilled slot.
    const FileListSlotBytes slot =
        row.filled ? WrittenFileList(listed, row.need).value() : UnfilledFileListSlot(row.need);
    EXPECT_EQ(ReadFileList(slot), row.reading);
    // The need can be told from a filled slot as well, although there it has no effect on the
    // reading.
    EXPECT_EQ(FileListNeedOf(slot), row.need);
  }
}

TEST(FileList, TheNeedOfASlotNotOursIsUnknown) {
  const auto changed = [](const std::function<void(Slot&)>& change) {
    // Starts from the slot whose needed word is 1, so code that looked at that word without
    // checking the rest of the header would answer kRequired instead of nothing.
    Slot slot = UnfilledInARelease();
    change(slot);
    return slot;
  };
  // With byte 31 set the needed word is 0x01000001. Its low byte is still 1, so this row fails
  // code that reads only that byte.
  const struct {
    const char* what;
    Slot slot;
  } rows[] = {
      {"another magic", changed([](Slot& s) { s[3] = 'x'; })},
      {"version 2", changed([](Slot& s) { PutWord(s, 16, 2); })},
      {"a needed word of 2", changed([](Slot& s) { PutWord(s, 28, 2); })},
      {"a needed word in its top byte", changed([](Slot& s) { s[31] = 1; })},
      {"one byte short", changed([](Slot& s) { s.pop_back(); })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FileListNeedOf(row.slot), std::nullopt);
  }
}

// The builds' slots and the release's are the ones the reading takes, byte
// for byte as the tests above lay them out.
TEST(FileList, TheUnfilledSlotAndAWrittenListAreTheFormatsBytes) {
  const struct {
    FileListNeed need;
    Slot unfilled;
  } rows[] = {{FileListNeed::kOptional, Unfilled()},
              {FileListNeed::kRequired, UnfilledInARelease()}};
  const FileList listed = std::get<FileList>(ReadFileList(WellFormed()));
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.need));
    const FileListSlotBytes unfilled = UnfilledFileListSlot(row.need);
    EXPECT_EQ(Slot(unfilled.begin(), unfilled.end()), row.unfilled);
    const auto written = WrittenFileList(listed, row.need);
    ASSERT_TRUE(written.has_value());
    Slot expected = WellFormed();
    // WellFormed carries the developer's needed word, 0. Taking bytes 28 to 31 from the unfilled
    // slot of the same build gives the expected bytes for both rows, and shows that filling a slot
    // leaves its need as it was.
    std::copy_n(row.unfilled.begin() + 28, 4, expected.begin() + 28);
    EXPECT_EQ(Slot(written->begin(), written->end()), expected);
  }
}

TEST(FileList, OnlyTheListedFilesInTheirOrderAreWritten) {
  const FileList listed = std::get<FileList>(ReadFileList(WellFormed()));
  // Changes a copy, so every row starts from the intact list.
  const auto with = [&listed](const std::function<void(FileList&)>& change) {
    FileList list = listed;
    change(list);
    return list;
  };
  const struct {
    const char* what;
    FileList list;
    bool written;
  } rows[] = {
      {"as listed", listed, true},
      {"sizes and digests of any value", with([](FileList& l) {
         // The extreme values of both fields, in the first and last entries: the writer judges
         // names and their positions, not sizes or digests.
         l.files[0].size = ~std::uint64_t{0};
         l.files[5].sha256.fill(0xFF);
       }),
       true},
      {"two swapped", with([](FileList& l) { std::swap(l.files[0], l.files[1]); }), false},
      {"another name", with([](FileList& l) { l.files[3].name = L"Kestrin_16.exe"; }), false},
      {"a name in another case", with([](FileList& l) { l.files[4].name = L"res\\quorvel.exe"; }),
       false},
      {"no name", with([](FileList& l) { l.files[2].name = L""; }), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto written = WrittenFileList(row.list, FileListNeed::kOptional);
    ASSERT_EQ(written.has_value(), row.written);
    // The need must not influence whether a list is accepted.
    EXPECT_EQ(WrittenFileList(row.list, FileListNeed::kRequired).has_value(), row.written);
    if (written) {
      // A list that was written must read back equal, sizes and digests included.
      EXPECT_EQ(std::get<FileList>(ReadFileList(*written)), row.list);
    }
  }
}

// Where FileListSlotIn finds the slot in `image`, from its start, or why
// it finds none.
std::variant<std::ptrdiff_t, DamagedFileList> SlotFound(const Slot& image, std::size_t offset,
                                                        std::size_t size) {
  const auto found = FileListSlotIn(image, offset, size);
  if (const auto* damaged = std::get_if<DamagedFileList>(&found)) return *damaged;
  const auto slot = std::get<std::span<const std::uint8_t>>(found);
  // No row expects -1, so a slot of the wrong length fails the comparison even when it starts at
  // the right place.
  if (slot.size() != kFileListSlotBytes) return -1;
  // The difference is meaningful only because the span points into the image itself. For the same
  // reason the image must outlive the span.
  return slot.data() - image.data();
}

TEST(FileList, TheSlotIsTheStartOfItsSection) {
  // 12288 bytes. A slot at 0x2000 ends exactly at the end, 0x2000 + 0x1000 = 0x3000, and one at
  // 0x2001 is a byte over. At the largest offset, offset + 4096 wraps round to 4095, so a check
  // that added the two would wrongly find room.
  const Slot image(0x3000, 0);
  using Found = std::variant<std::ptrdiff_t, DamagedFileList>;
  const struct {
    const char* what;
    std::size_t offset;
    std::size_t size;
    Found found;
  } rows[] = {
      {"a section of the slot's size", 0x400, 4096, 0x400},
      {"a larger section", 0x400, 0x2000, 0x400},
      {"a section that ends where the file does", 0x2000, 4096, 0x2000},
      {"a section one byte short", 0x400, 4095,
       DamagedFileList{FileListDamage::kSectionTooSmall, 4095}},
      {"an empty section", 0x400, 0, DamagedFileList{FileListDamage::kSectionTooSmall, 0}},
      {"a slot one byte past the end", 0x2001, 4096,
       DamagedFileList{FileListDamage::kSectionPastTheEnd, 0}},
      {"a section far past the end", ~std::size_t{0}, 4096,
       DamagedFileList{FileListDamage::kSectionPastTheEnd, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(SlotFound(image, row.offset, row.size), row.found);
  }
}

// The tooling's words, which disc checks and releases show.
TEST(FileList, DamageInWords) {
  Slot named = WellFormed();
  // Three entries with only their paths set. The count has to match, as it decides how many names
  // the words give.
  PutWord(named, 24, 3);
  std::fill(named.begin() + 32, named.end(), 0);
  // The expected words follow the quoting of Python's repr: double quotes when the text has only a
  // single quote, single quotes with an escape when it has both kinds, \t for a tab and \x01 for a
  // control byte.
  const std::string paths[] = {"it's", "a\\b\t\"'", "\x01"};
  for (std::size_t i = 0; i < 3; ++i) {
    std::copy(paths[i].begin(), paths[i].end(),
              named.begin() + static_cast<std::ptrdiff_t>(32 + i * kEntry));
  }
  const std::string listed =
      "['WinIo.dll', 'Ostrel.dll', 'Kestrin_64.exe', 'Kestrin_32.exe', 'res\\\\Quorvel.exe', "
      "'res\\\\Drassil.exe']";
  using enum FileListDamage;
  // The slot matters only to the kOtherFiles rows, whose words list the names found in it; the
  // other rows pass an empty one. Entries are counted from 1 in words, so index 0 reads as entry
  // 1. The damage is not checked against the slot: the row with the well-formed list names the
  // same six files on both sides.
  const struct {
    DamagedFileList damage;
    Slot slot;
    std::string words;
  } rows[] = {
      {{kSectionTooSmall, 512}, {}, "its .dlist section holds 512 bytes, not 4096"},
      {{kSectionPastTheEnd, 0}, {}, "its .dlist section lies past the end of the file"},
      {{kSlotSize, 4095}, {}, "its slot holds 4095 bytes, not 4096"},
      {{kNotOurs, 0}, {}, "its .dlist section is not a file list of ours"},
      {{kUnfilledWithEntries, 0}, {}, "its file list is marked unfilled but holds entries"},
      {{kMissing, 0},
       {},
       "its file list is missing: it is a release build, which requires one, and its slot is "
       "unfilled"},
      {{kFilledMark, 4294967295}, {}, "its file list's filled mark is 4294967295"},
      {{kCountPastTheSlot, 100}, {}, "its file list claims 100 entries, more than the slot holds"},
      {{kMalformedPath, 0}, {}, "its entry 1 has a malformed path"},
      {{kOtherFiles, 0}, Unfilled(), "its file list names [], not " + listed},
      {{kOtherFiles, 3},
       named,
       "its file list names [\"it's\", 'a\\\\b\\t\"\\'', '\\x01'], not " + listed},
      {{kOtherFiles, 6}, WellFormed(), "its file list names " + listed + ", not " + listed},
      {{kBytesPastTheList, 0}, {}, "its slot holds bytes past the file list"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.words);
    EXPECT_EQ(DamageInWords(row.damage, row.slot), row.words);
  }
  // Ties the list spelled out above to the names the code really uses.
  EXPECT_EQ(ListedFilesInWords(), listed);
}

}  // namespace
}  // namespace launcher
