/*
 * Forwards reads unchanged to the wrapped platform and throws from calls that would act, before
 * system_ is touched. ShowFatalError does neither: it stores the error, and TakeReportedError
 * hands it out afterwards. The wrapped platform is held by reference, so it must outlive this
 * object.
 */
#include "preview/ReadOnlyPlatform.h"

#include <utility>

namespace launcher::preview {

std::optional<LauncherError> ReadOnlyPlatform::TakeReportedError() {
  // The exchange empties the store as it returns the error, so a second call gives nullopt until
  // another error is reported. A plain move would leave the optional engaged.
  return std::exchange(reported_, std::nullopt);
}

RegistryStatus ReadOnlyPlatform::OpenKey(std::uint32_t root, const std::string& keyPath,
                                         std::uint32_t access, RegistryKey& key) {
  return system_.OpenKey(root, keyPath, access, key);
}

RegistryStatus ReadOnlyPlatform::QueryValue(RegistryKey key, const std::string& valueName,
                                            std::uint32_t& type, std::span<std::uint8_t> data,
                                            std::uint32_t& size) {
  return system_.QueryValue(key, valueName, type, data, size);
}

// Has to pass through, because keys opened by OpenKey belong to the wrapped platform and would
// otherwise stay open.
void ReadOnlyPlatform::CloseKey(RegistryKey key) { system_.CloseKey(key); }

std::string ReadOnlyPlatform::ToAnsi(std::wstring_view text) { return system_.ToAnsi(text); }

std::wstring ReadOnlyPlatform::FromAnsi(std::span<const std::uint8_t> bytes) {
  return system_.FromAnsi(bytes);
}

// The gate only asks whether this process may manage services.
std::int32_t ReadOnlyPlatform::IsAccessToNTServiceAllowed() {
  return system_.IsAccessToNTServiceAllowed();
}

std::int32_t ReadOnlyPlatform::InitializeWinIo() {
  // RefusedCall keeps only the pointer, so its text must be a string literal.
  throw RefusedCall("LauncherPreview never brings up WinIo.dll's driver");
}

std::int32_t ReadOnlyPlatform::GetSMBiosInfo() {
  throw RefusedCall("LauncherPreview never asks WinIo.dll for SMBIOS data");
}

std::int32_t ReadOnlyPlatform::ShutdownWinIo() {
  throw RefusedCall("LauncherPreview never shuts WinIo.dll's driver down");
}

std::int32_t ReadOnlyPlatform::GetPlatformId() { return system_.GetPlatformId(); }
std::int32_t ReadOnlyPlatform::GetMajorVersion() { return system_.GetMajorVersion(); }
std::int32_t ReadOnlyPlatform::GetMinorVersion() { return system_.GetMinorVersion(); }
std::int32_t ReadOnlyPlatform::GetBuildNumber() { return system_.GetBuildNumber(); }

std::wstring ReadOnlyPlatform::ReadEnvironmentVariable(std::wstring_view name) {
  return system_.ReadEnvironmentVariable(name);
}

std::uint32_t ReadOnlyPlatform::ReadFileAttributes(const std::wstring& path) {
  return system_.ReadFileAttributes(path);
}

void ReadOnlyPlatform::Sleep(std::uint32_t /*milliseconds*/) {
  throw RefusedCall("LauncherPreview never waits");
}

std::uint32_t ReadOnlyPlatform::StartProgram(std::wstring_view /*commandLine*/, ShowMode /*mode*/) {
  // Throwing, rather than returning a number, keeps a caller from taking the refusal for a result.
  throw RefusedCall("LauncherPreview never starts a program");
}

// Keeps a copy; a later error replaces one not yet taken.
void ReadOnlyPlatform::ShowFatalError(const LauncherError& error) { reported_ = error; }

}  // namespace launcher::preview
