/*
 * Finds the file list's section by name and narrows it to the slot's bytes; one path parses those
 * bytes into a reading, the other hands them out raw.
 */
#include "preview/LauncherFileList.h"

#include <variant>

#include "preview/PeImage.h"

namespace launcher::preview {

FileListReading ReadFileListOf(std::span<const std::uint8_t> image) {
  const auto section = FindSection(image, kFileListSection);
  if (!section) return NoFileList{};
  const auto slot = FileListSlotIn(image, section->offset, section->size);
  // The std::get below would throw if the slot held damage instead of bytes, so damage leaves
  // here.
  if (const auto* damaged = std::get_if<DamagedFileList>(&slot)) return *damaged;
  return ReadFileList(std::get<std::span<const std::uint8_t>>(slot));
}

std::span<const std::uint8_t> FileListSlotOf(std::span<const std::uint8_t> image) {
  const auto section = FindSection(image, kFileListSection);
  if (!section) return {};
  const auto slot = FileListSlotIn(image, section->offset, section->size);
  const auto* bytes = std::get_if<std::span<const std::uint8_t>>(&slot);
  return bytes == nullptr ? std::span<const std::uint8_t>{} : *bytes;
}

}  // namespace launcher::preview
