// The file list: the files the disc was made with, in the slot the release
// fills in Launcher.exe and LauncherPreview.exe before signing them: for each
// file the launcher loads or starts, its size and SHA-256. The one home of
// the slot's format: the launcher and the preview read it here, and the
// tooling reads and writes it through tooling/native's file_list, which
// calls this unit. Pure: bytes in, file list out, and back.
//
// The slot, all numbers little-endian:
//
//   offset  size  what
//        0    16  kFileListMagic
//       16     4  version, kFileListVersion
//       20     4  filled: 0 no file list, 1 a file list
//       24     4  count of entries
//       28     4  needed: 0 the build runs without a file list (a developer's),
//                 1 it requires one (a release build's)
//       32   112  each entry: its path, ASCII with backslashes, NUL-padded to
//                 72 bytes; its size, 8 bytes; its SHA-256, 32 bytes
//
// Every byte past the last entry is 0. An unfilled slot is no file list in a
// developer's build and a damaged one in a release build; a filled one lists
// each of kListedFiles once, in that order, and reads the same in either.
// Anything else is a damaged file list, which the launcher refuses to run
// with. The build writes the needed word, so a release build's launcher
// that was signed without its file list stops at the gate rather than load
// and start whatever it finds, and every reader of the slot (the launcher,
// the preview, the tooling) tells the two builds apart alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "launcher/LaunchPlan.h"
#include "platform/ComponentFunction.h"
#include "platform/Sha256Digest.h"

namespace launcher {

// The listed files: every file the launcher loads or starts, as it names
// them, in the file list's order.
inline constexpr std::array<std::wstring_view, 6> kListedFiles = {
    kWinIoLibrary, kOstrelLibrary, kSetup64, kSetup32, kQuorvelTool, kDrassilTool};

inline constexpr std::size_t kFileListSlotBytes = 4096;
inline constexpr std::string_view kFileListMagic = "VORTANEX-DISCLST";
inline constexpr std::uint32_t kFileListVersion = 1;
inline constexpr std::size_t kFileListVersionAt = 16;

// The name of the section that holds the slot in the launcher's and the
// preview's files. A macro only because a section attribute takes a literal.
#define LAUNCHER_FILE_LIST_SECTION ".dlist"
inline constexpr std::string_view kFileListSection = LAUNCHER_FILE_LIST_SECTION;

inline constexpr std::size_t kFileListNeededAt = 28;

using FileListSlotBytes = std::array<std::uint8_t, kFileListSlotBytes>;

// Whether a build runs without its file list: the needed word of its slot.
enum class FileListNeed : std::uint8_t {
  kOptional,  // a developer's build: unfilled, it checks nothing
  kRequired,  // a release build: unfilled, its file list is damaged
};

// The slot as a build that has `need` leaves it. Constant, so the build can
// place it in its section without code that runs at start-up.
constexpr FileListSlotBytes UnfilledFileListSlot(FileListNeed need) {
  FileListSlotBytes slot{};
  for (std::size_t i = 0; i < kFileListMagic.size(); ++i) {
    slot[i] = static_cast<std::uint8_t>(kFileListMagic[i]);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    slot[kFileListVersionAt + i] = static_cast<std::uint8_t>(kFileListVersion >> (8 * i));
  }
  slot[kFileListNeededAt] = need == FileListNeed::kRequired ? 1 : 0;
  return slot;
}

struct ListedFile {
  std::wstring_view name;  // one of kListedFiles
  std::uint64_t size;
  Sha256Digest sha256;

  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

// A slot the build left unfilled: a developer's launcher.
struct NoFileList {
  friend bool operator==(const NoFileList&, const NoFileList&) = default;
};

// The rule a damaged slot breaks, in the order the reading checks them.
enum class FileListDamage : std::uint8_t {
  kSectionTooSmall,    // `number`: the section's size
  kSectionPastTheEnd,  // the section lies past the end of the file
  kSlotSize,           // `number`: the slot's size, not kFileListSlotBytes
  kNotOurs,            // another magic or version, or a needed word neither 0 nor 1
  kUnfilledWithEntries,
  kMissing,           // unfilled in a build that requires its file list
  kFilledMark,        // `number`: the mark, neither 0 nor 1
  kCountPastTheSlot,  // `number`: the count
  kMalformedPath,     // `number`: the entry, from 0; not NUL-padded ASCII
  kOtherFiles,        // `number`: the count; the paths are not kListedFiles
  kBytesPastTheList,
};

// A slot that breaks the format's rules, and which.
struct DamagedFileList {
  FileListDamage why;
  std::uint64_t number;

  friend bool operator==(const DamagedFileList&, const DamagedFileList&) = default;
};

struct FileList {
  std::array<ListedFile, kListedFiles.size()> files;

  // The entry for `name`; nullptr for a file the file list doesn't know.
  const ListedFile* Find(std::wstring_view name) const;

  friend bool operator==(const FileList&, const FileList&) = default;
};

using FileListReading = std::variant<NoFileList, FileList, DamagedFileList>;

FileListReading ReadFileList(std::span<const std::uint8_t> slot);

// What the build that left `slot` needs; none for a slot that is not ours
// (its size, magic, version or needed word), filled or not.
std::optional<FileListNeed> FileListNeedOf(std::span<const std::uint8_t> slot);

// The slot at the start of the section of `size` bytes at `offset` in
// `image`, the file that holds it; the damage when the section can't hold one.
std::variant<std::span<const std::uint8_t>, DamagedFileList> FileListSlotIn(
    std::span<const std::uint8_t> image, std::size_t offset, std::size_t size);

// The slot that holds `list`, as the release writes it into a build that
// has `need`; none when `list` doesn't name kListedFiles in their order.
// The same file list gives the same bytes. The launcher never writes one:
// the linker leaves this out of it.
std::optional<FileListSlotBytes> WrittenFileList(const FileList& list, FileListNeed need);

// Why `slot` is damaged, which ReadFileList or FileListSlotIn found, as the
// tooling says it: "its file list's filled mark is 2".
std::string DamageInWords(const DamagedFileList& damage, std::span<const std::uint8_t> slot);

// kListedFiles as the tooling names them: ['WinIo.dll', 'Ostrel.dll', ...].
std::string ListedFilesInWords();

}  // namespace launcher
