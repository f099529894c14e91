#include "preview/DiscList.h"

#include <algorithm>

namespace launcher::preview {
namespace {

constexpr std::size_t kNewHeaderOffsetAt = 0x3C;
constexpr std::size_t kFileHeaderBytes = 24;  // "PE\0\0" and the COFF header
constexpr std::size_t kSectionHeaderBytes = 40;
constexpr std::size_t kSectionNameBytes = 8;
constexpr std::string_view kListSection = ".dlist";

std::uint32_t Number(std::span<const std::uint8_t> image, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | image[at + i];
  return value;
}

bool NameIs(std::span<const std::uint8_t> field, std::string_view name) {
  return std::equal(name.begin(), name.end(), field.begin()) &&
         std::all_of(field.begin() + static_cast<std::ptrdiff_t>(name.size()), field.end(),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<SectionBytes> FindSection(std::span<const std::uint8_t> image,
                                        std::string_view name) {
  if (name.size() > kSectionNameBytes || image.size() < kNewHeaderOffsetAt + 4 || image[0] != 'M' ||
      image[1] != 'Z') {
    return std::nullopt;
  }
  const std::size_t pe = Number(image, kNewHeaderOffsetAt, 4);
  if (pe > image.size() || image.size() - pe < kFileHeaderBytes ||
      Number(image, pe, 4) != 0x00004550) {
    return std::nullopt;
  }
  const std::size_t count = Number(image, pe + 6, 2);
  const std::size_t table = pe + kFileHeaderBytes + Number(image, pe + 20, 2);
  if (table > image.size() || (image.size() - table) / kSectionHeaderBytes < count) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + i * kSectionHeaderBytes;
    if (NameIs(image.subspan(at, kSectionNameBytes), name)) {
      return SectionBytes{Number(image, at + 20, 4), Number(image, at + 16, 4)};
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
