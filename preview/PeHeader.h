// Where the PE header of the disc's Launcher.exe starts, for the preview's
// reads of its machine and of its list's section: "MZ", the new header's
// offset at 0x3C, and "PE\0\0" there. Pure and bounds-checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace launcher::preview {

// The offset of "PE\0\0"; none when `image` is no PE image.
std::optional<std::size_t> PeHeaderAt(std::span<const std::uint8_t> image);

// The little-endian number of `count` bytes (at most 4) at `at`, which the
// caller has checked lie within `image`.
std::uint32_t LittleEndian(std::span<const std::uint8_t> image, std::size_t at, std::size_t count);

}  // namespace launcher::preview
