// The list of the disc's files that the disc's Launcher.exe carries, read
// from its file: its slot's section found by name in the PE image, then read
// by the launcher's own FileList parser, so the preview runs the check with
// the list the launcher would run it with. Pure: bytes in, list out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "launcher/FileList.h"

namespace launcher::preview {

// A list the launcher refuses to run with, and why, in words.
struct DamagedList {
  std::string reason;
};

// NoFileList: the launcher checks nothing (a developer's build, or one made
// before the list's slot was).
using DiscList = std::variant<NoFileList, FileList, DamagedList>;

DiscList ReadDiscList(std::span<const std::uint8_t> image);

// The list as the launcher's check takes it.
FileListReading ForTheCheck(const DiscList& list);

}  // namespace launcher::preview
