// A SHA-256 digest as the launcher's file list carries it and
// as Windows' own hash reports it: 32 bytes.
#pragma once

#include <array>
#include <cstdint>

namespace launcher {

using Sha256Digest = std::array<std::uint8_t, 32>;

}  // namespace launcher
