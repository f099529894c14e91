/*
 * Sends the library calls overridden here, and each program start, to the launcher's check inside
 * StepLog::Tracked, under the name given for the log. The check's answer comes back as the call's
 * result, and an error it raises passes through Tracked, which is where the log learns of it.
 */
#include "preview/ListCheck.h"

namespace launcher::preview {

// Registry reads, conversions, the environment, the waits and the fatal
// message pass straight to the check.

std::int32_t CheckedDryRun::IsAccessToNTServiceAllowed() {
  return log_.Tracked(L"IsAccessToNTServiceAllowed",
                      [this] { return Inner().IsAccessToNTServiceAllowed(); });
}
std::int32_t CheckedDryRun::InitializeWinIo() {
  return log_.Tracked(L"InitializeWinIo", [this] { return Inner().InitializeWinIo(); });
}
std::int32_t CheckedDryRun::GetSMBiosInfo() {
  return log_.Tracked(L"GetSMBiosInfo", [this] { return Inner().GetSMBiosInfo(); });
}
std::int32_t CheckedDryRun::ShutdownWinIo() {
  return log_.Tracked(L"ShutdownWinIo", [this] { return Inner().ShutdownWinIo(); });
}
std::int32_t CheckedDryRun::GetPlatformId() {
  return log_.Tracked(L"GetPlatformId", [this] { return Inner().GetPlatformId(); });
}
std::int32_t CheckedDryRun::GetMajorVersion() {
  return log_.Tracked(L"GetMajorVersion", [this] { return Inner().GetMajorVersion(); });
}
std::int32_t CheckedDryRun::GetMinorVersion() {
  return log_.Tracked(L"GetMinorVersion", [this] { return Inner().GetMinorVersion(); });
}
std::int32_t CheckedDryRun::GetBuildNumber() {
  return log_.Tracked(L"GetBuildNumber", [this] { return Inner().GetBuildNumber(); });
}

// A start is tracked under its whole command line, so the log can tell one program from another.
std::uint32_t CheckedDryRun::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  return log_.Tracked(commandLine, [&] { return Inner().StartProgram(commandLine, mode); });
}

}  // namespace launcher::preview
