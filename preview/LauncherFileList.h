// The file list a launcher's PE image carries, read from its file: its
// slot's section found by name in the image, then read by the launcher's own
// FileList unit, so the preview runs the check with the file list the
// launcher would run it with. Pure: bytes in, the launcher's own reading out.
#pragma once

#include <cstdint>
#include <span>

#include "launcher/FileList.h"

namespace launcher::preview {

// The file list `image` carries: NoFileList where it has no such section (a
// build made before the file list's slot was), or an unfilled slot (a
// developer's build); the damage, as FileListSlotIn or ReadFileList finds it,
// where the launcher refuses it.
FileListReading ReadFileListOf(std::span<const std::uint8_t> image);

// The slot in `image` that ReadFileListOf reads, for the words of its damage
// (DamageInWords); empty where the image has no such section or the section
// can't hold a slot.
std::span<const std::uint8_t> FileListSlotOf(std::span<const std::uint8_t> image);

}  // namespace launcher::preview
