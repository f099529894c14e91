#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/SmbiosTable.h"

namespace winio {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Well-formed structures as firmware lays them out: type, formatted length,
// handle, the rest of the formatted area, then the string set.
const Bytes kBios = {0x00, 0x06, 0x00, 0x00, 0x01, 0x02, 'V', 'X', 'N', 0, '1', '.', '0', 0, 0};
const Bytes kSystem = {0x01, 0x05, 0x01, 0x00, 0x01, 'P', 'C', 0, 0};
const Bytes kBaseboard = {0x02, 0x08, 0x02, 0x00, 0x01, 0x02, 0x00, 0x00, 'V', 'o',
                          'r',  't',  0,    'M',  'B',  '-',  '1',  0,    0};
// No strings: the formatted area is followed by the double NUL alone.
const Bytes kBaseboardWithoutStrings = {0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0};
const Bytes kEndOfTable = {0x7F, 0x04, 0xFF, 0xFE, 0, 0};

struct WalkCase {
  const char* name;
  Bytes table;
  bool holdsBaseboard;
};

TEST(SmbiosTableHolds, FindsOnlyCompleteBaseboardsBeforeTheEnd) {
  const WalkCase cases[] = {
      {"baseboard present", Concat({kBios, kSystem, kBaseboard, kEndOfTable}), true},
      {"baseboard first, no end marker", kBaseboard, true},
      {"baseboard without strings", Concat({kBios, kBaseboardWithoutStrings}), true},
      {"baseboard absent", Concat({kBios, kSystem, kEndOfTable}), false},
      {"empty table", {}, false},
      {"shorter than a structure header", {0x02, 0x08, 0x02}, false},
      {"formatted area runs past the table",
       Concat({kBios, Bytes{0x02, 0x08, 0x02, 0x00, 0x01, 0x02}}), false},
      {"string set without its double NUL",
       Concat({kBios, Bytes{0x02, 0x08, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 'V', 'o', 0}}), false},
      // A length below the header size would put the string set inside the
      // header, and the walk would land on the next structure as if all were
      // well; such a structure ends the walk instead.
      {"formatted length below the header size",
       Concat({Bytes{0x01, 0x02, 0x00, 0x00}, kBaseboard}), false},
      {"baseboard behind the end of the table", Concat({kBios, kEndOfTable, kBaseboard}), false},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SmbiosTableHolds(c.table, kSmbiosBaseboard), c.holdsBaseboard);
  }
}

Bytes RawData(std::uint32_t statedLength, const Bytes& table) {
  Bytes raw = {0x00,
               0x03,
               0x04,
               0x00,
               static_cast<std::uint8_t>(statedLength),
               static_cast<std::uint8_t>(statedLength >> 8),
               static_cast<std::uint8_t>(statedLength >> 16),
               static_cast<std::uint8_t>(statedLength >> 24)};
  raw.insert(raw.end(), table.begin(), table.end());
  return raw;
}

struct RawCase {
  const char* name;
  Bytes raw;
  Bytes table;
};

TEST(SmbiosStructureTable, TrustsTheStatedLengthOnlyWithinTheBlob) {
  const Bytes table = Concat({kBios, kBaseboard, kEndOfTable});
  const auto size = static_cast<std::uint32_t>(table.size());
  const RawCase cases[] = {
      {"whole table", RawData(size, table), table},
      {"bytes past the stated length are left out", RawData(size, Concat({table, kBaseboard})),
       table},
      {"stated length shorter than the table", RawData(size - 1, table),
       Bytes(table.begin(), table.end() - 1)},
      {"stated length past the blob", RawData(size + 1, table), {}},
      {"stated length that would wrap around", RawData(0xFFFFFFFF, table), {}},
      {"empty table", RawData(0, {}), {}},
      {"incomplete header", Bytes{0x00, 0x03, 0x04, 0x00, 0x10}, {}},
      {"no data at all", {}, {}},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = SmbiosStructureTable(c.raw);
    EXPECT_EQ(Bytes(found.begin(), found.end()), c.table);
  }
}

}  // namespace
}  // namespace winio
