// The file list's slot in Launcher.exe (and LauncherPreview.exe), which the
// release fills with the files the disc was made with (launcher/FileList.h
// holds its format; tooling/native's file_list writes it before the file is
// signed, so its signature covers the file list). The build leaves it
// unfilled, marked with what the build needs: a developer's launcher then
// carries no file list, and a release build's (LAUNCHER_FILE_LIST_REQUIRED)
// a damaged one.
#pragma once

#include <cstdint>
#include <span>

namespace launcher::win32 {

// The slot's bytes as the file on disc holds them.
std::span<const std::uint8_t> FileListSlot();

}  // namespace launcher::win32
