// The slot in Launcher.exe (and LauncherPreview.exe) that the release fills
// with the list of the files the disc was made with (launcher/FileList.h
// holds its format; tooling/native's file_list writes it before the file is
// signed, so its signature covers the list). The build leaves it unfilled: a
// developer's launcher carries no list.
#pragma once

#include <cstdint>
#include <span>

namespace launcher::win32 {

// The slot's bytes as the file on disc holds them.
std::span<const std::uint8_t> FileListSlot();

}  // namespace launcher::win32
