/*
 * Builds small PE images in memory and checks how a named section is found in them and how the
 * file list in its slot is read. Image lays out the headers and section table, WriteSlot fills the
 * slot, and the tests then spoil single bytes or cut the image short. Outcome turns a reading into
 * one string so that lists, damage and absence compare alike.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "preview/LauncherFileList.h"
#include "preview/PeImage.h"

namespace launcher::preview {
namespace {

constexpr std::size_t kPe = 0x40;
constexpr std::size_t kOptionalBytes = 0xE0;
// The section table follows the 4-byte signature, the 20-byte file header and the optional header:
// 0x40 + 24 + 0xE0 = 0x138.
constexpr std::size_t kTable = kPe + 24 + kOptionalBytes;

// Writes the low `bytes` bytes of `value` in little-endian order, so 0x00004550 in 4 bytes becomes
// 'P', 'E', 0, 0. The range must already lie inside `image`, which is not grown.
void Put(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    image[at + static_cast<std::size_t>(i)] = (value >> (8 * i)) & 0xFF;
}

struct Section {
  std::string name;
  std::uint32_t offset;
  std::uint32_t size;
};

// A PE image with `sections` in its table, `length` bytes long.
std::vector<std::uint8_t> Image(const std::vector<Section>& sections, std::size_t length) {
  // The zero fill also pads the section names and leaves unwritten header fields at 0. `length`
  // must cover the headers and the whole table, 0x138 + 40 bytes for each section.
  std::vector<std::uint8_t> image(length, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put(image, 0x3C, kPe, 4);
  Put(image, kPe, 0x00004550, 4);
  Put(image, kPe + 6, static_cast<std::uint32_t>(sections.size()), 2);
  // A reader adds this optional header size to find the section table, so it has to agree with
  // kTable.
  Put(image, kPe + 20, kOptionalBytes, 2);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t at = kTable + 40 * i;
    // The name field is 8 bytes wide in a 40-byte entry. A shorter name ends in zeros; a longer
    // one would run into the fields behind it.
    std::copy(sections[i].name.begin(), sections[i].name.end(),
              image.begin() + static_cast<std::ptrdiff_t>(at));
    Put(image, at + 16, sections[i].size, 4);
    Put(image, at + 20, sections[i].offset, 4);
  }
  return image;
}

// The slot as the release writes it: `filled`, and the six entries.
void WriteSlot(std::vector<std::uint8_t>& image, std::size_t at, bool filled) {
  const std::string magic = "VORTANEX-DISCLST";
  std::copy(magic.begin(), magic.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  // The magic is exactly 16 bytes, so this field starts right behind it.
  Put(image, at + 16, 1, 4);
  // An unfilled slot keeps its mark at +20 at zero, along with its count and entries.
  if (!filled) return;
  Put(image, at + 20, 1, 4);
  Put(image, at + 24, kListedFiles.size(), 4);
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    // Entries start at +32 and take 112 bytes: the path at 0, the size at 72 and the 32-byte
    // digest at 80. Six entries end at 32 + 6 * 112 = 704.
    const std::size_t entry = at + 32 + 112 * i;
    for (std::size_t c = 0; c < kListedFiles[i].size(); ++c) {
      image[entry + c] = static_cast<std::uint8_t>(kListedFiles[i][c]);
    }
    // Sizes and first digest bytes differ by entry, so reading the wrong entry shows: the third
    // has 1002 and 3.
    Put(image, entry + 72, static_cast<std::uint32_t>(1000 + i), 4);
    image[entry + 80] = static_cast<std::uint8_t>(i + 1);
  }
}

constexpr std::uint32_t kSlotAt = 0x400;

TEST(FindSection, FindsASectionByItsWholeName) {
  struct Row {
    const char* what;
    std::vector<std::uint8_t> image;
    std::optional<SectionBytes> found;
  };
  // .slotx stands before .slot, so a search that compares only the first five characters would
  // return 0x400 instead of 0x600.
  const std::vector<Section> sections = {
      {".text", 0x200, 0x200}, {".slotx", 0x400, 0x200}, {".slot", 0x600, 0x1000}};
  std::vector<std::uint8_t> notPe = Image(sections, 0x2000);
  notPe[kPe] = 'X';
  std::vector<std::uint8_t> cut = Image(sections, 0x2000);
  // 74 bytes keep the signature and the section count but end before the optional header's size at
  // kPe + 20.
  cut.resize(kPe + 10);
  // The .slot entry is still present here, but 65535 entries of 40 bytes cannot fit in 8192 bytes,
  // and the expected answer is no section at all.
  std::vector<std::uint8_t> table = Image(sections, 0x2000);
  Put(table, kPe + 6, 0xFFFF, 2);  // more sections than the file holds
  const Row rows[] = {
      {"named among others", Image(sections, 0x2000), SectionBytes{0x600, 0x1000}},
      {"only a longer name", Image({{".slotx", 0x400, 0x200}}, 0x2000), std::nullopt},
      {"no such section", Image({{".text", 0x200, 0x200}}, 0x2000), std::nullopt},
      {"no PE signature", notPe, std::nullopt},
      {"a table past the end", table, std::nullopt},
      {"cut in its headers", cut, std::nullopt},
      {"no image at all", std::vector<std::uint8_t>(16, 0), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FindSection(row.image, ".slot"), row.found);
  }
}

// The reading of `image`'s file list in words: "none", "damaged: <why>" in
// the launcher's words from the slot it lies in, or the third entry's name,
// size and first digest byte.
std::string Outcome(const std::vector<std::uint8_t>& image) {
  const FileListReading reading = ReadFileListOf(image);
  if (const auto* damaged = std::get_if<DamagedFileList>(&reading)) {
    // The reading tells what is wrong; the slot is passed as well because some messages quote the
    // names written in it.
    return "damaged: " + DamageInWords(*damaged, FileListSlotOf(image));
  }
  const auto* read = std::get_if<FileList>(&reading);
  if (read == nullptr) return "none";
  // The third entry is reached only with the right entry stride, which the first would not show.
  const ListedFile& third = read->files[2];
  return std::string(third.name.begin(), third.name.end()) + " " + std::to_string(third.size) +
         " " + std::to_string(third.sha256[0]);
}

TEST(ReadFileListOf, ReadsTheSlotAsTheLauncherDoes) {
  struct Row {
    const char* what;
    std::vector<std::uint8_t> image;
    std::string outcome;
  };
  std::vector<std::uint8_t> filled =
      Image({{std::string(kFileListSection), kSlotAt, 0x1000}}, 0x2000);
  WriteSlot(filled, kSlotAt, true);
  std::vector<std::uint8_t> unfilled =
      Image({{std::string(kFileListSection), kSlotAt, 0x1000}}, 0x2000);
  WriteSlot(unfilled, kSlotAt, false);
  std::vector<std::uint8_t> broken = filled;
  broken[kSlotAt + 32] = 'X';  // the first entry names another file
  std::vector<std::uint8_t> marked = filled;
  marked[kSlotAt + 20] = 2;  // the filled mark
  std::vector<std::uint8_t> cut = filled;
  // The cut leaves all 704 bytes of the list in place, but the section's stated end, 0x400 +
  // 0x1000 = 0x1400, is now past the file's end at 0xC00.
  cut.resize(kSlotAt + 0x800);
  const Row rows[] = {
      {"a file list", filled, "Kestrin_64.exe 1002 3"},
      {"an unfilled slot", unfilled, "none"},
      {"no slot: built before it", Image({{".text", 0x200, 0x200}}, 0x1000), "none"},
      {"a file list naming other files", broken,
       "damaged: its file list names ['XinIo.dll', 'Ostrel.dll', 'Kestrin_64.exe', "
       "'Kestrin_32.exe', 'res\\\\Quorvel.exe', 'res\\\\Drassil.exe'], not " +
           ListedFilesInWords()},
      {"another filled mark", marked, "damaged: its file list's filled mark is 2"},
      {"a section too small", Image({{std::string(kFileListSection), kSlotAt, 0x200}}, 0x2000),
       "damaged: its " + std::string(kFileListSection) + " section holds 512 bytes, not 4096"},
      {"a file cut short", cut,
       "damaged: its " + std::string(kFileListSection) + " section lies past the end of the file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Outcome(row.image), row.outcome);
  }
}

}  // namespace
}  // namespace launcher::preview
