#include "preview/DiscList.h"

#include <algorithm>

#include "preview/PeHeader.h"

namespace launcher::preview {
namespace {

constexpr std::size_t kFileHeaderBytes = 24;  // "PE\0\0" and the COFF header
constexpr std::size_t kSectionHeaderBytes = 40;
constexpr std::size_t kSectionNameBytes = 8;
constexpr std::string_view kListSection = ".dlist";

bool NameIs(std::span<const std::uint8_t> field, std::string_view name) {
  return std::equal(name.begin(), name.end(), field.begin()) &&
         std::all_of(field.begin() + static_cast<std::ptrdiff_t>(name.size()), field.end(),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<SectionBytes> FindSection(std::span<const std::uint8_t> image,
                                        std::string_view name) {
  const auto found = PeHeaderAt(image);
  if (name.size() > kSectionNameBytes || !found || image.size() - *found < kFileHeaderBytes) {
    return std::nullopt;
  }
  const std::size_t pe = *found;
  const std::size_t count = LittleEndian(image, pe + 6, 2);
  const std::size_t table = pe + kFileHeaderBytes + LittleEndian(image, pe + 20, 2);
  if (table > image.size() || (image.size() - table) / kSectionHeaderBytes < count) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + i * kSectionHeaderBytes;
    if (NameIs(image.subspan(at, kSectionNameBytes), name)) {
      return SectionBytes{LittleEndian(image, at + 20, 4), LittleEndian(image, at + 16, 4)};
    }
  }
  return std::nullopt;
}

DiscList ReadDiscList(std::span<const std::uint8_t> image) {
  const auto section = FindSection(image, kListSection);
  if (!section) return NoFileList{};
  if (section->size < kFileListSlotBytes) {
    return DamagedList{"its .dlist section holds " + std::to_string(section->size) +
                       " bytes, not " + std::to_string(kFileListSlotBytes)};
  }
  if (section->offset > image.size() || image.size() - section->offset < kFileListSlotBytes) {
    return DamagedList{"its .dlist section lies past the end of the file"};
  }
  const FileListReading read = ReadFileList(image.subspan(section->offset, kFileListSlotBytes));
  if (std::holds_alternative<DamagedFileList>(read)) {
    return DamagedList{"its .dlist section holds no list the launcher reads"};
  }
  if (const auto* list = std::get_if<FileList>(&read)) return *list;
  return NoFileList{};
}

FileListReading ForTheCheck(const DiscList& list) {
  if (std::holds_alternative<DamagedList>(list)) return DamagedFileList{};
  if (const auto* files = std::get_if<FileList>(&list)) return *files;
  return NoFileList{};
}

}  // namespace launcher::preview
