#include "preview/ListCheck.h"

namespace launcher::preview {

// Registry reads, conversions, the environment, the waits and the fatal
// message pass straight to the check.

std::int32_t CheckedDryRun::IsAccessToNTServiceAllowed() {
  return dry_.Tracked(L"IsAccessToNTServiceAllowed",
                      [this] { return Inner().IsAccessToNTServiceAllowed(); });
}
std::int32_t CheckedDryRun::InitializeWinIo() {
  return dry_.Tracked(L"InitializeWinIo", [this] { return Inner().InitializeWinIo(); });
}
std::int32_t CheckedDryRun::GetSMBiosInfo() {
  return dry_.Tracked(L"GetSMBiosInfo", [this] { return Inner().GetSMBiosInfo(); });
}
std::int32_t CheckedDryRun::ShutdownWinIo() {
  return dry_.Tracked(L"ShutdownWinIo", [this] { return Inner().ShutdownWinIo(); });
}
std::int32_t CheckedDryRun::GetPlatformId() {
  return dry_.Tracked(L"GetPlatformId", [this] { return Inner().GetPlatformId(); });
}
std::int32_t CheckedDryRun::GetMajorVersion() {
  return dry_.Tracked(L"GetMajorVersion", [this] { return Inner().GetMajorVersion(); });
}
std::int32_t CheckedDryRun::GetMinorVersion() {
  return dry_.Tracked(L"GetMinorVersion", [this] { return Inner().GetMinorVersion(); });
}
std::int32_t CheckedDryRun::GetBuildNumber() {
  return dry_.Tracked(L"GetBuildNumber", [this] { return Inner().GetBuildNumber(); });
}

std::uint32_t CheckedDryRun::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  return dry_.Tracked(commandLine, [&] { return Inner().StartProgram(commandLine, mode); });
}

}  // namespace launcher::preview
