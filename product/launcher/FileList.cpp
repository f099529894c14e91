#include "launcher/FileList.h"

#include <algorithm>
#include <string>
#include <vector>

namespace launcher {
namespace {

constexpr std::size_t kFilledAt = 20;
constexpr std::size_t kCountAt = 24;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kPathBytes = 72;
constexpr std::size_t kSizeBytes = 8;
constexpr std::size_t kEntryBytes = kPathBytes + kSizeBytes + 32;
// As many entries as the slot has room for.
constexpr std::size_t kMostEntries = (kFileListSlotBytes - kHeaderBytes) / kEntryBytes;

std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

void PutLittleEndian(std::span<std::uint8_t> bytes, std::uint64_t value) {
  for (auto& byte : bytes) {
    byte = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

std::uint32_t Word(std::span<const std::uint8_t> slot, std::size_t offset) {
  return static_cast<std::uint32_t>(LittleEndian(slot.subspan(offset, 4)));
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::span<const std::uint8_t> PathOf(std::span<const std::uint8_t> slot, std::size_t entry) {
  return slot.subspan(kHeaderBytes + entry * kEntryBytes, kPathBytes);
}

// The path up to its first NUL.
std::span<const std::uint8_t> PathText(std::span<const std::uint8_t> path) {
  return path.first(
      static_cast<std::size_t>(std::find(path.begin(), path.end(), 0) - path.begin()));
}

// ASCII, and nothing but NULs after its end.
bool WellFormed(std::span<const std::uint8_t> path) {
  const auto text = PathText(path);
  return std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return b < 0x80; }) &&
         AllZero(path.subspan(text.size()));
}

bool PathIs(std::span<const std::uint8_t> path, std::wstring_view name) {
  const auto text = PathText(path);
  return std::equal(text.begin(), text.end(), name.begin(), name.end(),
                    [](std::uint8_t b, wchar_t c) { return static_cast<wchar_t>(b) == c; });
}

DamagedFileList Damaged(FileListDamage why, std::uint64_t number = 0) { return {why, number}; }

// A path as Python shows a str, so the tooling's messages read as they
// did when it read the file list itself.
std::string Quoted(std::string_view text) {
  const bool single = text.find('\'') != std::string_view::npos;
  const bool twice = text.find('"') != std::string_view::npos;
  const char quote = single && !twice ? '"' : '\'';
  std::string quoted(1, quote);
  for (const char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (c == quote || c == '\\') {
      quoted += {'\\', c};
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (b < 0x20 || b >= 0x7F) {
      constexpr std::string_view kHex = "0123456789abcdef";
      quoted += {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
    } else {
      quoted += c;
    }
  }
  return quoted + quote;
}

// Paths as Python shows a list of them.
std::string QuotedList(const std::vector<std::string>& paths) {
  std::string shown = "[";
  for (const std::string& path : paths) {
    if (shown.size() > 1) shown += ", ";
    shown += Quoted(path);
  }
  return shown + "]";
}

}  // namespace

const ListedFile* FileList::Find(std::wstring_view name) const {
  const auto* const found = std::find_if(
      files.begin(), files.end(), [name](const ListedFile& file) { return file.name == name; });
  return found == files.end() ? nullptr : &*found;
}

std::optional<FileListNeed> FileListNeedOf(std::span<const std::uint8_t> slot) {
  if (slot.size() != kFileListSlotBytes ||
      !std::equal(kFileListMagic.begin(), kFileListMagic.end(), slot.begin()) ||
      Word(slot, kFileListVersionAt) != kFileListVersion) {
    return std::nullopt;
  }
  switch (Word(slot, kFileListNeededAt)) {
    case 0: return FileListNeed::kOptional;
    case 1: return FileListNeed::kRequired;
    default: return std::nullopt;
  }
}

FileListReading ReadFileList(std::span<const std::uint8_t> slot) {
  if (slot.size() != kFileListSlotBytes) return Damaged(FileListDamage::kSlotSize, slot.size());
  const std::optional<FileListNeed> need = FileListNeedOf(slot);
  if (!need) return Damaged(FileListDamage::kNotOurs);
  const std::uint32_t filled = Word(slot, kFilledAt);
  const std::uint32_t count = Word(slot, kCountAt);
  if (filled == 0) {
    if (count != 0 || !AllZero(slot.subspan(kHeaderBytes))) {
      return Damaged(FileListDamage::kUnfilledWithEntries);
    }
    if (*need == FileListNeed::kRequired) return Damaged(FileListDamage::kMissing);
    return NoFileList{};
  }
  if (filled != 1) return Damaged(FileListDamage::kFilledMark, filled);
  if (count > kMostEntries) return Damaged(FileListDamage::kCountPastTheSlot, count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!WellFormed(PathOf(slot, i))) return Damaged(FileListDamage::kMalformedPath, i);
  }
  bool listed = count == kListedFiles.size();
  for (std::size_t i = 0; listed && i < count; ++i)
    listed = PathIs(PathOf(slot, i), kListedFiles[i]);
  if (!listed) return Damaged(FileListDamage::kOtherFiles, count);
  if (!AllZero(slot.subspan(kHeaderBytes + count * kEntryBytes))) {
    return Damaged(FileListDamage::kBytesPastTheList);
  }

  FileList list{};
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const auto entry = slot.subspan(kHeaderBytes + i * kEntryBytes, kEntryBytes);
    list.files[i].name = kListedFiles[i];
    list.files[i].size = LittleEndian(entry.subspan(kPathBytes, kSizeBytes));
    std::copy_n(entry.begin() + kPathBytes + kSizeBytes, list.files[i].sha256.size(),
                list.files[i].sha256.begin());
  }
  return list;
}

std::variant<std::span<const std::uint8_t>, DamagedFileList> FileListSlotIn(
    std::span<const std::uint8_t> image, std::size_t offset, std::size_t size) {
  if (size < kFileListSlotBytes) return Damaged(FileListDamage::kSectionTooSmall, size);
  if (offset > image.size() || image.size() - offset < kFileListSlotBytes) {
    return Damaged(FileListDamage::kSectionPastTheEnd);
  }
  return image.subspan(offset, kFileListSlotBytes);
}

std::optional<FileListSlotBytes> WrittenFileList(const FileList& list, FileListNeed need) {
  FileListSlotBytes slot = UnfilledFileListSlot(need);
  const std::span<std::uint8_t> bytes(slot);
  PutLittleEndian(bytes.subspan(kFilledAt, 4), 1);
  PutLittleEndian(bytes.subspan(kCountAt, 4), kListedFiles.size());
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const ListedFile& file = list.files[i];
    if (file.name != kListedFiles[i]) return std::nullopt;
    const auto entry = bytes.subspan(kHeaderBytes + i * kEntryBytes, kEntryBytes);
    // Listed names are ASCII.
    std::transform(file.name.begin(), file.name.end(), entry.begin(),
                   [](wchar_t c) { return static_cast<std::uint8_t>(c); });
    PutLittleEndian(entry.subspan(kPathBytes, kSizeBytes), file.size);
    std::copy(file.sha256.begin(), file.sha256.end(), entry.begin() + kPathBytes + kSizeBytes);
  }
  return slot;
}

std::string DamageInWords(const DamagedFileList& damage, std::span<const std::uint8_t> slot) {
  const std::string section = "its " + std::string(kFileListSection) + " section";
  const std::string number = std::to_string(damage.number);
  switch (damage.why) {
    case FileListDamage::kSectionTooSmall:
      return section + " holds " + number + " bytes, not " + std::to_string(kFileListSlotBytes);
    case FileListDamage::kSectionPastTheEnd: return section + " lies past the end of the file";
    case FileListDamage::kSlotSize:
      return "its slot holds " + number + " bytes, not " + std::to_string(kFileListSlotBytes);
    case FileListDamage::kNotOurs: return section + " is not a file list of ours";
    case FileListDamage::kUnfilledWithEntries:
      return "its file list is marked unfilled but holds entries";
    case FileListDamage::kMissing:
      return "its file list is missing: it is a release build, which requires one, and its "
             "slot is unfilled";
    case FileListDamage::kFilledMark: return "its file list's filled mark is " + number;
    case FileListDamage::kCountPastTheSlot:
      return "its file list claims " + number + " entries, more than the slot holds";
    case FileListDamage::kMalformedPath:
      return "its entry " + std::to_string(damage.number + 1) + " has a malformed path";
    case FileListDamage::kOtherFiles: {
      std::vector<std::string> found;
      for (std::size_t i = 0; i < damage.number && i < kMostEntries &&
                              kHeaderBytes + (i + 1) * kEntryBytes <= slot.size();
           ++i) {
        const auto path = PathText(PathOf(slot, i));
        found.emplace_back(path.begin(), path.end());
      }
      return "its file list names " + QuotedList(found) + ", not " + ListedFilesInWords();
    }
    case FileListDamage::kBytesPastTheList: return "its slot holds bytes past the file list";
  }
  return "its slot breaks the file list's rules";
}

std::string ListedFilesInWords() {
  std::vector<std::string> listed;
  listed.reserve(kListedFiles.size());
  for (const std::wstring_view name : kListedFiles) listed.emplace_back(name.begin(), name.end());
  return QuotedList(listed);
}

}  // namespace launcher
