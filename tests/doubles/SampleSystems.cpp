/*
 * Holds one row of version numbers and registry texts per edition label and turns a row into
 * scripted results and registry values on a fake platform. SampleOf picks the row and Arrange
 * applies it; the named helpers at the end combine the two. Arrange only adds and overwrites, so
 * it expects a platform that no other system was arranged on.
 */
#include "tests/doubles/SampleSystems.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace launcher::fake {
namespace {

// Some rows differ in a single input besides the label: Windows 10 and 11 only in the build
// number, 19045 against 22631, and Windows Vista and Server 2008 only in the product type. The
// packed 9x builds repeat the version in their upper bytes: 0x040A08AE is 4, 10 and 2222.
constexpr std::array<SampleSystem, 21> kSystems{{
    {EditionLabel::Unknown, 3, 0, 0, 0, nullptr, nullptr, nullptr, nullptr},
    {EditionLabel::Win98, 1, 4, 10, 0x040A08AE, nullptr, nullptr, nullptr, nullptr},
    {EditionLabel::WinMe, 1, 4, 90, 0x045A0BB8, nullptr, nullptr, nullptr, nullptr},
    {EditionLabel::Win2K, 2, 5, 0, 0, "WinNT", nullptr, nullptr, nullptr},
    {EditionLabel::WinXP, 2, 5, 1, 0, "WinNT", nullptr, nullptr, nullptr},
    {EditionLabel::WinNet, 2, 5, 2, 0, "ServerNT", nullptr, nullptr, nullptr},
    {EditionLabel::Vista, 2, 6, 0, 0, "WinNT", nullptr, nullptr, nullptr},
    {EditionLabel::Win2K8, 2, 6, 0, 0, "ServerNT", nullptr, nullptr, nullptr},
    {EditionLabel::Win7, 2, 6, 1, 0, "WinNT", nullptr, "Windows 7 Professional", "7601"},
    {EditionLabel::Win2K8R2, 2, 6, 1, 0, "ServerNT", nullptr, nullptr, nullptr},
    {EditionLabel::Win8, 2, 6, 2, 0, "WinNT", "6.2", nullptr, nullptr},
    {EditionLabel::Win81, 2, 6, 3, 0, "WinNT", "6.3", nullptr, nullptr},
    {EditionLabel::Win2K12, 2, 6, 2, 0, "ServerNT", "6.2", nullptr, nullptr},
    {EditionLabel::Win2K12R2, 2, 6, 3, 0, "ServerNT", "6.3", nullptr, nullptr},
    // Windows 11 still calls itself "Windows 10" in ProductName.
    {EditionLabel::Win10, 2, 10, 0, 0, "WinNT", "6.3", "Windows 10 Pro", "19045"},
    {EditionLabel::Win11, 2, 10, 0, 0, "WinNT", "6.3", "Windows 10 Pro", "22631"},
    {EditionLabel::Win2K16, 2, 10, 0, 0, "ServerNT", "6.3", "Windows Server 2016 Standard",
     "14393"},
    {EditionLabel::Win2K19, 2, 10, 0, 0, "ServerNT", "6.3", "Windows Server 2019 Standard",
     "17763"},
    {EditionLabel::Win2K22, 2, 10, 0, 0, "ServerNT", "6.3", "Windows Server 2022 Standard",
     "20348"},
    {EditionLabel::Win2K25, 2, 10, 0, 0, "ServerNT", "6.3", "Windows Server 2025 Datacenter",
     "26100"},
    {EditionLabel::WinNT, 2, 7, 0, 0, "WinNT", nullptr, nullptr, nullptr},
}};

}  // namespace

std::span<const SampleSystem> SampleSystems() { return kSystems; }

// The reference points into the static table and stays valid throughout the run. A label without a
// row throws, so a new label needs one before tests can ask for it.
const SampleSystem& SampleOf(EditionLabel label) {
  for (const SampleSystem& system : kSystems) {
    if (system.label == label) return system;
  }
  throw std::out_of_range("no sample system of that label");
}

void Arrange(FakePlatform& platform, const SampleSystem& system) {
  // A single result repeats, so these functions answer alike however often they are called.
  platform.Script("GetPlatformId", {system.platformId});
  platform.Script("GetMajorVersion", {system.major});
  platform.Script("GetMinorVersion", {system.minor});
  platform.Script("GetBuildNumber", {system.build9x});
  const std::pair<const std::string&, std::pair<const char*, const char*>> values[] = {
      {kProductOptionsKey, {"ProductType", system.productType}},
      {kCurrentVersionKey, {"CurrentVersion", system.currentVersion}},
      {kCurrentVersionKey, {"ProductName", system.productName}},
      {kCurrentVersionKey, {"CurrentBuildNumber", system.buildNumber}},
  };
  for (const auto& [key, value] : values) {
    // A missing text is skipped, not deleted: Windows XP arranged after Windows 10 would keep
    // CurrentVersion "6.3". Where all of a key's texts are missing, as for Windows 98, the key
    // isn't created and opening it fails as not found.
    if (value.second != nullptr) platform.SetText(key, value.first, value.second);
  }
  // The fake compares names exactly, so only a read of "systemroot" in lower case finds this.
  platform.SetEnvironment(L"systemroot", kSampleSystemRoot);
}

// Arranges first and overwrites afterwards; the other way round the sample's own name and build
// would win. Version 10.0, "WinNT" and "6.3" stay as in the Windows 10 row.
void NtWorkstation(FakePlatform& platform, const std::string& productName,
                   const std::string& build) {
  Arrange(platform, SampleOf(EditionLabel::Win10));
  platform.SetText(kCurrentVersionKey, "ProductName", productName);
  platform.SetText(kCurrentVersionKey, "CurrentBuildNumber", build);
}

void Windows11(FakePlatform& platform) { Arrange(platform, SampleOf(EditionLabel::Win11)); }
void Windows10(FakePlatform& platform) { Arrange(platform, SampleOf(EditionLabel::Win10)); }
void Server2025(FakePlatform& platform) { Arrange(platform, SampleOf(EditionLabel::Win2K25)); }

}  // namespace launcher::fake
