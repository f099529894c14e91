#include "components/SmbiosTable.h"

#include <cstddef>

namespace winio {
namespace {

// RawSMBIOSData: calling method, major, minor and DMI revision bytes, then the
// table length as a little-endian 32-bit number.
constexpr std::size_t kRawHeaderSize = 8;
constexpr std::size_t kLengthOffset = 4;
// Type, length and a 16-bit handle.
constexpr std::size_t kStructureHeaderSize = 4;

// The offset just past the string set that begins at `from`, or 0 when it has
// no double NUL inside the table. An empty set is the double NUL alone.
std::size_t EndOfStringSet(std::span<const std::uint8_t> table, std::size_t from) {
  for (std::size_t i = from; i + 1 < table.size(); ++i) {
    if (table[i] == 0 && table[i + 1] == 0) {
      return i + 2;
    }
  }
  return 0;
}

}  // namespace

std::span<const std::uint8_t> SmbiosStructureTable(std::span<const std::uint8_t> rawSmbiosData) {
  if (rawSmbiosData.size() < kRawHeaderSize) {
    return {};
  }
  std::size_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    length |= static_cast<std::size_t>(rawSmbiosData[kLengthOffset + i]) << (8 * i);
  }
  if (length > rawSmbiosData.size() - kRawHeaderSize) {
    return {};
  }
  return rawSmbiosData.subspan(kRawHeaderSize, length);
}

bool SmbiosTableHolds(std::span<const std::uint8_t> table, std::uint8_t type) {
  std::size_t offset = 0;
  while (table.size() - offset >= kStructureHeaderSize) {
    const std::uint8_t structureType = table[offset];
    const std::size_t formattedLength = table[offset + 1];
    if (formattedLength < kStructureHeaderSize || formattedLength > table.size() - offset) {
      return false;
    }
    const std::size_t next = EndOfStringSet(table, offset + formattedLength);
    if (next == 0) {
      return false;
    }
    if (structureType == type) {
      return true;
    }
    if (structureType == kSmbiosEndOfTable) {
      return false;
    }
    offset = next;
  }
  return false;
}

}  // namespace winio
