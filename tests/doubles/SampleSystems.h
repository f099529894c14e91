// Sample Windows, one for every edition label: what Ostrel.dll reports and
// the registry values the launcher reads there. The host tests arrange them
// on the fake platform, the plan matrix runs every label's plans on them
// (tooling/native/PlanMatrix.h) and prints them for the Windows that Wine
// poses as (tooling/wine/poses.py), so each is written down once.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "inspect/EditionLabel.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher::fake {

inline const std::string kProductOptionsKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline const std::string kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// %systemroot% of every sample system.
inline const std::wstring kSampleSystemRoot = L"C:\\Windows";

// A system the classifier names with `label`. The registry values are
// texts, nullptr where the value is not there: those the classifier reads,
// and the product name and build of the Windows that Wine poses as.
struct SampleSystem {
  EditionLabel label;
  std::int32_t platformId;
  std::int32_t major;
  std::int32_t minor;
  std::int32_t build9x;  // GetBuildNumber's packed form, as Windows 9x gives it
  const char* productType;
  const char* currentVersion;
  const char* productName;
  const char* buildNumber;
};

// Every label's, in EditionLabel's order.
std::span<const SampleSystem> SampleSystems();
const SampleSystem& SampleOf(EditionLabel label);

// `system`'s numbers and registry values on `platform`, %systemroot% set.
void Arrange(FakePlatform& platform, const SampleSystem& system);

// Windows 10 with `productName` and `build`.
void NtWorkstation(FakePlatform& platform, const std::string& productName,
                   const std::string& build);
void Windows11(FakePlatform& platform);
void Windows10(FakePlatform& platform);
void Server2025(FakePlatform& platform);

}  // namespace launcher::fake
