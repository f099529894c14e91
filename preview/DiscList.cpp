/*
 * Turns the bytes of a Launcher.exe into its file list, or into damage with a reason in words, and
 * turns that result back into the form the launcher's check takes.
 */
#include "preview/DiscList.h"

#include "preview/PeImage.h"

namespace launcher::preview {

DiscList ReadDiscList(std::span<const std::uint8_t> image) {
  const auto section = FindSection(image, kFileListSection);
  if (!section) return NoFileList{};
  const auto slot = FileListSlotIn(image, section->offset, section->size);
  if (const auto* damaged = std::get_if<DamagedFileList>(&slot)) {
    return DamagedList{DamageInWords(*damaged, {})};
  }
  const FileListReading read = ReadFileList(std::get<std::span<const std::uint8_t>>(slot));
  if (std::holds_alternative<DamagedFileList>(read)) {
    return DamagedList{"its " + std::string(kFileListSection) +
                       " section holds no list the launcher reads"};
  }
  // A slot that reads as holding no list ends the same way as a missing section.
  if (const auto* list = std::get_if<FileList>(&read)) return *list;
  return NoFileList{};
}

// The reason in words is dropped here; the check gets a default DamagedFileList.
FileListReading ForTheCheck(const DiscList& list) {
  if (std::holds_alternative<DamagedList>(list)) return DamagedFileList{};
  if (const auto* files = std::get_if<FileList>(&list)) return *files;
  return NoFileList{};
}

}  // namespace launcher::preview
