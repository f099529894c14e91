// The slot in Launcher.exe that the release fills with the list of the
// files the disc was made with (disc/file_list.py writes it, before the
// launcher is signed, so its signature covers the list). The build leaves
// it unfilled: a developer's launcher carries no list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace launcher::win32 {

inline constexpr std::size_t kFileListSlotSize = 4096;

// The slot's bytes as the file on disc holds them.
std::vector<std::uint8_t> FileListSlot();

}  // namespace launcher::win32
