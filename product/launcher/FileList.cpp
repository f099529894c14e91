#include "launcher/FileList.h"

#include <algorithm>
#include <string_view>

namespace launcher {
namespace {

constexpr std::string_view kMagic = "VORTANEX-DISCLST";
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kPathBytes = 72;
constexpr std::size_t kEntryBytes = kPathBytes + 8 + 32;

std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
  return value;
}

std::uint32_t Word(std::span<const std::uint8_t> slot, std::size_t offset) {
  return static_cast<std::uint32_t>(LittleEndian(slot.subspan(offset, 4)));
}

bool AllZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The entry's path, NUL-padded ASCII, is the listed name it must be.
bool PathIs(std::span<const std::uint8_t> path, std::wstring_view name) {
  if (name.size() >= path.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (static_cast<wchar_t>(path[i]) != name[i]) return false;
  }
  return AllZero(path.subspan(name.size()));
}

}  // namespace

const ListedFile* FileList::Find(std::wstring_view name) const {
  const auto* const found = std::find_if(
      files.begin(), files.end(), [name](const ListedFile& file) { return file.name == name; });
  return found == files.end() ? nullptr : &*found;
}

FileListReading ReadFileList(std::span<const std::uint8_t> slot) {
  if (slot.size() != kFileListSlotBytes) return DamagedFileList{};
  if (!std::equal(kMagic.begin(), kMagic.end(), slot.begin()) || Word(slot, 16) != kVersion ||
      Word(slot, 28) != 0) {
    return DamagedFileList{};
  }
  const std::uint32_t filled = Word(slot, 20);
  const std::uint32_t count = Word(slot, 24);
  if (filled == 0) {
    if (count == 0 && AllZero(slot.subspan(kHeaderBytes))) return NoFileList{};
    return DamagedFileList{};
  }
  if (filled != 1 || count != kListedFiles.size()) return DamagedFileList{};

  FileList list{};
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const auto entry = slot.subspan(kHeaderBytes + i * kEntryBytes, kEntryBytes);
    if (!PathIs(entry.first(kPathBytes), kListedFiles[i])) return DamagedFileList{};
    list.files[i].name = kListedFiles[i];
    list.files[i].size = LittleEndian(entry.subspan(kPathBytes, 8));
    std::copy_n(entry.begin() + kPathBytes + 8, list.files[i].sha256.size(),
                list.files[i].sha256.begin());
  }
  if (!AllZero(slot.subspan(kHeaderBytes + kListedFiles.size() * kEntryBytes))) {
    return DamagedFileList{};
  }
  return list;
}

}  // namespace launcher
