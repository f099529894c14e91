// The SMBIOS walk over arbitrary firmware bytes: the first byte names the
// structure type to look for, the rest is a bare structure table and, behind
// an 'RSMB' header, a whole blob. Any read outside the bytes given is a
// sanitizer finding. Beyond that:
// - bytes appended after a table that holds the structure keep the answer;
// - a well-formed structure of another type placed in front changes nothing;
// - the blob's header cuts the table to the length it states, whatever
//   follows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "components/SmbiosTable.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A structure of `type` whose formatted area and strings come from `seed`.
Bytes WellFormedStructure(std::uint8_t type, std::span<const std::uint8_t> seed) {
  const std::size_t extra = seed.size() % 8;
  Bytes structure = {type, static_cast<std::uint8_t>(4 + extra), 0x34, 0x12};
  for (std::size_t i = 0; i < extra; ++i) structure.push_back(seed[i % seed.size()]);
  // Two strings or none; either way the string set ends in a double NUL.
  if (seed.size() % 2 == 1) {
    structure.insert(structure.end(), {'V', 'X', 0, 'B', '1', 0, 0});
  } else {
    structure.insert(structure.end(), {0, 0});
  }
  return structure;
}

Bytes RawSmbiosData(std::span<const std::uint8_t> table, std::size_t statedLength) {
  Bytes raw = {0, 3, 4, 0};
  for (std::size_t i = 0; i < 4; ++i)
    raw.push_back(static_cast<std::uint8_t>(statedLength >> (8 * i)));
  raw.insert(raw.end(), table.begin(), table.end());
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  winio::SmbiosTableHolds(winio::SmbiosStructureTable(bytes), winio::kSmbiosBaseboard);
  if (bytes.empty()) return 0;

  const std::uint8_t type = bytes[0];
  const std::span<const std::uint8_t> table = bytes.subspan(1);
  const bool holds = winio::SmbiosTableHolds(table, type);

  if (holds) {
    Bytes extended(table.begin(), table.end());
    extended.insert(extended.end(), bytes.begin(), bytes.end());
    if (!winio::SmbiosTableHolds(extended, type)) std::abort();
  }

  auto other = static_cast<std::uint8_t>(type + 1);
  if (other == winio::kSmbiosEndOfTable) ++other;
  Bytes prefixed = WellFormedStructure(other, bytes);
  prefixed.insert(prefixed.end(), table.begin(), table.end());
  if (winio::SmbiosTableHolds(prefixed, type) != holds) std::abort();

  const std::size_t stated = table.size() / 2;
  const Bytes raw = RawSmbiosData(table, stated);
  const std::span<const std::uint8_t> cut = winio::SmbiosStructureTable(raw);
  if (cut.size() != stated || (stated != 0 && cut.data() != raw.data() + 8)) std::abort();
  return 0;
}
