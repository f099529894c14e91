#include "preview/DiscList.h"

#include "preview/PeImage.h"

namespace launcher::preview {

DiscList ReadDiscList(std::span<const std::uint8_t> image) {
  const auto section = FindSection(image, kFileListSection);
  if (!section) return NoFileList{};
  if (section->size < kFileListSlotBytes) {
    return DamagedList{"its " + std::string(kFileListSection) + " section holds " +
                       std::to_string(section->size) + " bytes, not " +
                       std::to_string(kFileListSlotBytes)};
  }
  if (section->offset > image.size() || image.size() - section->offset < kFileListSlotBytes) {
    return DamagedList{"its " + std::string(kFileListSection) +
                       " section lies past the end of the file"};
  }
  const FileListReading read = ReadFileList(image.subspan(section->offset, kFileListSlotBytes));
  if (std::holds_alternative<DamagedFileList>(read)) {
    return DamagedList{"its " + std::string(kFileListSection) +
                       " section holds no list the launcher reads"};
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
