#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/WindowsEdition.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher {
namespace {

using fake::FakePlatform;
using enum EditionLabel;

const std::string kProductOptions = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
const std::string kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct EditionCase {
  std::int32_t platformId;
  std::int32_t major;
  std::int32_t minor;
  std::int32_t build;
  std::optional<std::string> productType;
  std::vector<std::pair<std::string, std::string>> currentVersion;
  EditionLabel expected;
};

FakePlatform WindowsOf(const EditionCase& c) {
  FakePlatform platform;
  platform.Script("GetPlatformId", {c.platformId});
  platform.Script("GetMajorVersion", {c.major});
  platform.Script("GetMinorVersion", {c.minor});
  platform.Script("GetBuildNumber", {c.build});
  if (c.productType) platform.SetText(kProductOptions, "ProductType", *c.productType);
  platform.SetText(kCurrentVersion, "SystemRoot", "C:\\Windows");
  for (const auto& [name, text] : c.currentVersion) platform.SetText(kCurrentVersion, name, text);
  return platform;
}

std::string Describe(const EditionCase& c) {
  std::string text = std::to_string(c.platformId) + "/" + std::to_string(c.major) + "." +
                     std::to_string(c.minor) + " build " + std::to_string(c.build);
  if (c.productType) text.append(" type '").append(*c.productType).append("'");
  for (const auto& [name, value] : c.currentVersion) {
    text.append(" ").append(name).append("='").append(value).append("'");
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> Workstation10(const std::string& name,
                                                               const std::string& build) {
  return {{"ProductName", name}, {"CurrentBuildNumber", build}};
}

TEST(GetWindowsEdition, NamesEachWindows) {
  const std::string thirtyDigits(30, '9');
  const EditionCase cases[] = {
      // The 9x family: ME from version 4.90 build 3000 on.
      {1, 4, 10, 0x040A08AE, {}, {}, Win98},
      {1, 4, 90, 0x045A0BB7, {}, {}, Win98},
      {1, 4, 90, 0x045A0BB8, {}, {}, WinMe},
      {1, 5, 0, 0x7FFFFFFF, {}, {}, Win98},
      {1, 4, 90, -1, {}, {}, Win98},
      // NT 5.x: on 5.2 only "WinNT" makes a workstation.
      {2, 5, 0, 0, {}, {}, Win2K},
      {2, 5, 1, 0, {}, {}, WinXP},
      {2, 5, 2, 0, "WinNT", {}, WinXP},
      {2, 5, 2, 0, " WinNT  ", {}, WinXP},
      {2, 5, 2, 0, "ServerNT", {}, WinNet},
      {2, 5, 2, 0, {}, {}, WinNet},
      {2, 5, 3, 0, "WinNT", {}, Unknown},
      // NT 6.x: only "ServerNT", spaces trimmed, opens the server rows.
      {2, 6, 0, 0, "WinNT", {}, Vista},
      {2, 6, 0, 0, "ServerNT", {}, Win2K8},
      {2, 6, 1, 0, "WinNT", {}, Win7},
      {2, 6, 1, 0, " ServerNT ", {}, Win2K8R2},
      {2, 6, 1, 0, "servernt", {}, Win7},
      {2, 6, 1, 0, "LanmanNT", {}, Win7},
      {2, 6, 1, 0, "\tServerNT", {}, Win7},
      {2, 6, 1, 0, {}, {}, Win7},
      {2, 6, 2, 0, "WinNT", {{"CurrentVersion", "6.2"}}, Win8},
      {2, 6, 2, 0, "WinNT", {{"CurrentVersion", " 6.3 "}}, Win81},
      {2, 6, 2, 0, "WinNT", {{"CurrentVersion", "6.4"}}, Unknown},
      {2, 6, 2, 0, "WinNT", {}, Unknown},
      {2,
       6,
       2,
       0,
       "ServerNT",
       {{"CurrentMajorVersionNumber", "10"}, {"CurrentVersion", "6.3"}},
       Win2K12},
      {2, 6, 2, 0, "ServerNT", {{"CurrentVersion", "6.2"}}, Win2K12},
      {2, 6, 2, 0, "ServerNT", {{"CurrentVersion", "6.3"}}, Win2K12R2},
      {2, 6, 2, 0, "ServerNT", {{"CurrentVersion", "6.4"}}, Unknown},
      {2, 6, 3, 0, "WinNT", {}, Win81},
      {2, 6, 3, 0, "ServerNT", {}, Win2K12R2},
      {2, 6, 4, 0, "WinNT", {}, Unknown},
      {2, 6, -1, 0, "WinNT", {}, Unknown},
      // NT 10.0 workstations: Windows 11 still names itself "Windows 10".
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "22631"), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "22000"), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "21999"), Win10},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", ""), Win10},
      {2, 10, 0, 0, "WinNT", {{"ProductName", "Windows 10 Home"}}, Win10},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "22 000"), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "21999.5"), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "21999.49"), Win10},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "40000"), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", thirtyDigits), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 10 Pro", "-40000"), Win10},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 11 Pro", "19045"), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows 11 Pro", thirtyDigits), Win11},
      {2, 10, 0, 0, "WinNT", Workstation10("windows 10 pro", "22631"), Unknown},
      {2, 10, 0, 0, "WinNT", Workstation10("Windows Vista", "22631"), Unknown},
      {2, 10, 0, 0, "WinNT", {}, Unknown},
      {2, 10, 0, 0, "LanmanNT", {{"ProductName", "Windows Server 2022 Standard"}}, Unknown},
      // NT 10.0 servers, by the year in their name; the first year listed wins.
      {2, 10, 0, 0, "ServerNT", {{"ProductName", "Windows Server 2016 Datacenter"}}, Win2K16},
      {2, 10, 0, 0, "ServerNT", {{"ProductName", "Windows Server 2019 Standard"}}, Win2K19},
      {2, 10, 0, 0, "ServerNT", {{"ProductName", "Windows Server 2022 Standard"}}, Win2K22},
      {2, 10, 0, 0, "ServerNT", {{"ProductName", "Windows Server 2025 Datacenter"}}, Win2K25},
      {2, 10, 0, 0, "ServerNT", {{"ProductName", "Windows Server 2022 (was 2016)"}}, Win2K16},
      {2, 10, 0, 0, "ServerNT", {{"ProductName", "Windows Server"}}, Unknown},
      {2, 10, 1, 0, "WinNT", Workstation10("Windows 10 Pro", "22631"), Unknown},
      // Other NT majors and other platforms.
      {2, 7, 0, 0, {}, {}, WinNT},
      {2, 4, 0, 0, {}, {}, WinNT},
      {0, 10, 0, 0, {}, {}, Unknown},
      {3, 10, 0, 0, {}, {}, Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c));
    FakePlatform platform = WindowsOf(c);
    EXPECT_EQ(GetWindowsEdition(platform, platform), c.expected);
    EXPECT_EQ(platform.OpenKeyCount(), 0);
  }
}

TEST(GetWindowsEdition, AMajorVersionStoredAsANumberNeverEqualsTheText10) {
  FakePlatform platform = WindowsOf({2, 6, 2, 0, "ServerNT", {{"CurrentVersion", "6.3"}}, {}});
  platform.SetDword(kCurrentVersion, "CurrentMajorVersionNumber", 10);
  EXPECT_EQ(GetWindowsEdition(platform, platform), Win2K12R2);
}

TEST(GetWindowsEdition, ReadsOnlyTheVersionNumbersItsRulesNeed) {
  // A 9x build number is never asked of an NT system, so its absence is harmless there.
  FakePlatform nt = WindowsOf({2, 6, 1, 0, "WinNT", {}, {}});
  nt.RemoveFunction("GetBuildNumber");
  EXPECT_EQ(GetWindowsEdition(nt, nt), Win7);

  FakePlatform ninetyEight = WindowsOf({1, 4, 10, 0x040A08AE, {}, {}, {}});
  ninetyEight.RemoveFunction("GetMinorVersion");
  EXPECT_EQ(GetWindowsEdition(ninetyEight, ninetyEight), Win98);
}

TEST(GetWindowsEdition, RaisesWhenTheVersionLibraryCantBeCalled) {
  FakePlatform missingLibrary = WindowsOf({2, 10, 0, 0, {}, {}, {}});
  missingLibrary.RemoveLibrary("Ostrel.dll");
  EXPECT_THROW(GetWindowsEdition(missingLibrary, missingLibrary), LauncherError);

  FakePlatform missingFunction = WindowsOf({1, 4, 90, 0, {}, {}, {}});
  missingFunction.RemoveFunction("GetBuildNumber");
  EXPECT_THROW(GetWindowsEdition(missingFunction, missingFunction), LauncherError);
}

}  // namespace
}  // namespace launcher
