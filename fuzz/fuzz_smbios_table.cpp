// The SMBIOS walk over arbitrary firmware bytes: as a whole 'RSMB' blob and
// as a bare structure table, for the structure type the first byte names.
// Any read outside the bytes given is a sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "components/SmbiosTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  winio::SmbiosTableHolds(winio::SmbiosStructureTable(bytes), winio::kSmbiosBaseboard);
  if (!bytes.empty()) winio::SmbiosTableHolds(bytes.subspan(1), bytes[0]);
  return 0;
}
