#include "tests/doubles/SampleSystems.h"

namespace launcher::fake {

void NtWorkstation(FakePlatform& platform, const std::string& productName,
                   const std::string& build) {
  platform.Script("GetPlatformId", {2});
  platform.Script("GetMajorVersion", {10});
  platform.Script("GetMinorVersion", {0});
  platform.Script("GetBuildNumber", {0});
  platform.SetText(kProductOptionsKey, "ProductType", "WinNT");
  platform.SetText(kCurrentVersionKey, "ProductName", productName);
  platform.SetText(kCurrentVersionKey, "CurrentBuildNumber", build);
  platform.SetEnvironment(L"systemroot", L"C:\\Windows");
}

void Windows11(FakePlatform& platform) { NtWorkstation(platform, "Windows 10 Pro", "22631"); }
void Windows10(FakePlatform& platform) { NtWorkstation(platform, "Windows 10 Pro", "19045"); }

void Server2025(FakePlatform& platform) {
  NtWorkstation(platform, "Windows Server 2025 Datacenter", "26100");
  platform.SetText(kProductOptionsKey, "ProductType", "ServerNT");
}

}  // namespace launcher::fake
