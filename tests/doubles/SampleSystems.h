// Systems the host tests arrange on the fake platform: what Ostrel.dll
// reports and the registry values the classifier reads, for the Windows a
// test needs most often.
#pragma once

#include <string>

#include "tests/doubles/FakePlatform.h"

namespace launcher::fake {

inline const std::string kProductOptionsKey = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline const std::string kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// NT 10.0 with `productName` and `build`, a workstation, %systemroot% set.
void NtWorkstation(FakePlatform& platform, const std::string& productName,
                   const std::string& build);
void Windows11(FakePlatform& platform);
void Windows10(FakePlatform& platform);
void Server2025(FakePlatform& platform);

}  // namespace launcher::fake
