#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/RegistryText.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher {
namespace {

using fake::FakePlatform;

const std::string kKey = "SOFTWARE\\VORTANEX";

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
// Text as the registry stores it, with its terminating NUL.
std::vector<std::uint8_t> Terminated(const std::string& text) { return Bytes(text + '\0'); }

struct StoredValueCase {
  const char* name;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
  std::wstring expected;
};

TEST(GetRegistryText, ReturnsTheStoredBytesLessTheLastOne) {
  const std::string text1023(1023, 'x');
  const StoredValueCase cases[] = {
      {"plain text", fake::kRegSz, Terminated("Kestrin K7"), L"Kestrin K7"},
      {"spaces kept", fake::kRegSz, Terminated("  Kestrin K7  "), L"  Kestrin K7  "},
      {"1023 characters fit", fake::kRegSz, Terminated(text1023), std::wstring(1023, L'x')},
      {"1024 characters don't", fake::kRegSz, Terminated(std::string(1024, 'x')), L""},
      {"multi-text keeps inner NULs", fake::kRegMultiSz, Terminated(std::string("ab\0cd\0", 6)),
       std::wstring(L"ab\0cd\0", 6)},
      {"4-byte number as raw bytes", fake::kRegDword, {10, 0, 0, 0}, std::wstring(L"\n\0\0", 3)},
      {"unterminated text loses its last character", fake::kRegSz, Bytes("Ostrel Q5"), L"Ostrel Q"},
      {"expandable text unexpanded", fake::kRegExpandSz, Terminated("%SystemRoot%\\x"),
       L"%SystemRoot%\\x"},
      {"empty data", fake::kRegBinary, {}, L""},
      {"only a NUL", fake::kRegSz, {0}, L""},
      {"high ANSI bytes", fake::kRegSz, {0xC4, 0xE9, 0}, L"\u00C4\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.SetRaw(kKey, "MBModel", c.type, c.data);

    EXPECT_EQ(GetRegistryText(platform, L"SOFTWARE\\VORTANEX", L"MBModel"), c.expected);
    EXPECT_EQ(platform.OpenKeyCount(), 0);
    EXPECT_EQ(platform.CloseCount(), 1);
  }
}

struct UnavailableCase {
  const char* name;
  void (*arrange)(FakePlatform&);
  int expectedCloses;
};

TEST(GetRegistryText, UnavailableValuesAreEmptyAndOnlyOpenedKeysAreClosed) {
  const UnavailableCase cases[] = {
      {"missing key", [](FakePlatform&) {}, 0},
      {"unreadable key",
       [](FakePlatform& p) {
         p.SetText(kKey, "MBModel", "Kestrin K7");
         p.DenyKey(kKey);
       },
       0},
      {"missing value", [](FakePlatform& p) { p.SetText(kKey, "Other", "Kestrin K7"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    c.arrange(platform);

    EXPECT_EQ(GetRegistryText(platform, L"SOFTWARE\\VORTANEX", L"MBModel"), L"");
    EXPECT_EQ(platform.OpenKeyCount(), 0);
    EXPECT_EQ(platform.CloseCount(), c.expectedCloses);
  }
}

TEST(GetRegistryText, ReadsOnlyTheRootItIsGiven) {
  FakePlatform platform;
  platform.SetText(kKey, "MBModel", "Kestrin K7");
  EXPECT_EQ(
      GetRegistryText(platform, L"SOFTWARE\\VORTANEX", L"MBModel", RegistryView::Own, 0x80000001),
      L"");
  EXPECT_EQ(GetRegistryText(platform, L"SOFTWARE\\VORTANEX", L"MBModel", RegistryView::Own,
                            kHkeyLocalMachine),
            L"Kestrin K7");
}

}  // namespace
}  // namespace launcher
