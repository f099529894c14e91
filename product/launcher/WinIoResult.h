// WinIo.dll's functions have always been read as 16-bit results: only the
// low word of what they return counts.
#pragma once

#include <cstdint>

namespace launcher {

// How many of a result's bits count, for the words that explain it.
inline constexpr int kResultBitsCounted = 16;

constexpr std::uint16_t LowWord(std::int32_t result) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(result) & 0xFFFFU);
}

// The privilege gate: IsAccessToNTServiceAllowed's answer opens it unless its
// low word is 0.
constexpr bool GateOpens(std::int32_t result) { return LowWord(result) != 0; }

}  // namespace launcher
