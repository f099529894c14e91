// Reading the SMBIOS data that GetSystemFirmwareTable('RSMB') returns, kept
// apart from Windows so it can be tested anywhere. The data comes from the
// firmware and is not trusted: every structure is bounds-checked before it
// counts, and a malformed one ends the walk.
#pragma once

#include <cstdint>
#include <span>

namespace winio {

inline constexpr std::uint8_t kSmbiosBaseboard = 2;
inline constexpr std::uint8_t kSmbiosEndOfTable = 127;

// The structure table inside an 'RSMB' blob (the RawSMBIOSData header
// stripped, cut to the length the header states). Empty when the header is
// incomplete or states more bytes than the blob holds.
std::span<const std::uint8_t> SmbiosStructureTable(std::span<const std::uint8_t> rawSmbiosData);

// Whether the table holds a complete structure of `type` (its formatted area
// and its double-NUL-terminated string set both inside the table) before the
// end-of-table structure or the first malformed one.
bool SmbiosTableHolds(std::span<const std::uint8_t> table, std::uint8_t type);

}  // namespace winio
