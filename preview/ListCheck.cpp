#include "preview/ListCheck.h"

namespace launcher::preview {

// Registry reads, conversions and the environment never meet the check.
RegistryStatus CheckedDryRun::OpenKey(std::uint32_t root, const std::string& keyPath,
                                      std::uint32_t access, RegistryKey& key) {
  return checked_.OpenKey(root, keyPath, access, key);
}
RegistryStatus CheckedDryRun::QueryValue(RegistryKey key, const std::string& valueName,
                                         std::uint32_t& type, std::span<std::uint8_t> data,
                                         std::uint32_t& size) {
  return checked_.QueryValue(key, valueName, type, data, size);
}
void CheckedDryRun::CloseKey(RegistryKey key) { checked_.CloseKey(key); }
std::string CheckedDryRun::ToAnsi(std::wstring_view text) { return checked_.ToAnsi(text); }
std::wstring CheckedDryRun::FromAnsi(std::span<const std::uint8_t> bytes) {
  return checked_.FromAnsi(bytes);
}
std::wstring CheckedDryRun::ReadEnvironmentVariable(std::wstring_view name) {
  return checked_.ReadEnvironmentVariable(name);
}
std::uint32_t CheckedDryRun::ReadFileAttributes(const std::wstring& path) {
  return checked_.ReadFileAttributes(path);
}

std::int32_t CheckedDryRun::IsAccessToNTServiceAllowed() {
  return dry_.Tracked(L"IsAccessToNTServiceAllowed",
                      [this] { return checked_.IsAccessToNTServiceAllowed(); });
}
std::int32_t CheckedDryRun::InitializeWinIo() {
  return dry_.Tracked(L"InitializeWinIo", [this] { return checked_.InitializeWinIo(); });
}
std::int32_t CheckedDryRun::GetSMBiosInfo() {
  return dry_.Tracked(L"GetSMBiosInfo", [this] { return checked_.GetSMBiosInfo(); });
}
std::int32_t CheckedDryRun::ShutdownWinIo() {
  return dry_.Tracked(L"ShutdownWinIo", [this] { return checked_.ShutdownWinIo(); });
}
std::int32_t CheckedDryRun::GetPlatformId() {
  return dry_.Tracked(L"GetPlatformId", [this] { return checked_.GetPlatformId(); });
}
std::int32_t CheckedDryRun::GetMajorVersion() {
  return dry_.Tracked(L"GetMajorVersion", [this] { return checked_.GetMajorVersion(); });
}
std::int32_t CheckedDryRun::GetMinorVersion() {
  return dry_.Tracked(L"GetMinorVersion", [this] { return checked_.GetMinorVersion(); });
}
std::int32_t CheckedDryRun::GetBuildNumber() {
  return dry_.Tracked(L"GetBuildNumber", [this] { return checked_.GetBuildNumber(); });
}

void CheckedDryRun::Sleep(std::uint32_t milliseconds) { checked_.Sleep(milliseconds); }
void CheckedDryRun::ExpectStart(std::wstring_view program) { checked_.ExpectStart(program); }
std::uint32_t CheckedDryRun::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  return dry_.Tracked(commandLine, [&] { return checked_.StartProgram(commandLine, mode); });
}
void CheckedDryRun::ShowFatalError(const LauncherError& error) { checked_.ShowFatalError(error); }

}  // namespace launcher::preview
