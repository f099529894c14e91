// The system as LauncherPreview sees it: every read passes through to the
// real platform, and every action the launcher could take is refused before
// it gets there. No program is started, WinIo.dll's driver is never brought
// up, asked for SMBIOS data or shut down, and nothing sleeps: those calls
// throw RefusedCall. The fatal-error message is kept for the report instead
// of being shown.
#pragma once

#include <exception>
#include <optional>

#include "platform/Platform.h"

namespace launcher::preview {

// No std::logic_error: its string would double the program's size.
class RefusedCall final : public std::exception {
 public:
  explicit RefusedCall(const char* what) noexcept : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;
};

class ReadOnlyPlatform final : public Platform {
 public:
  explicit ReadOnlyPlatform(Platform& system) noexcept : system_(system) {}

  // What ShowFatalError was last given, once.
  std::optional<LauncherError> TakeReportedError();

  RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath, std::uint32_t access,
                         RegistryKey& key) override;
  RegistryStatus QueryValue(RegistryKey key, const std::string& valueName, std::uint32_t& type,
                            std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(RegistryKey key) override;
  std::string ToAnsi(std::wstring_view text) override;
  std::wstring FromAnsi(std::span<const std::uint8_t> bytes) override;
  std::int32_t IsAccessToNTServiceAllowed() override;
  std::int32_t InitializeWinIo() override;
  std::int32_t GetSMBiosInfo() override;
  std::int32_t ShutdownWinIo() override;
  std::int32_t GetPlatformId() override;
  std::int32_t GetMajorVersion() override;
  std::int32_t GetMinorVersion() override;
  std::int32_t GetBuildNumber() override;
  std::wstring ReadEnvironmentVariable(std::wstring_view name) override;
  std::uint32_t ReadFileAttributes(const std::wstring& path) override;
  void Sleep(std::uint32_t milliseconds) override;
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  void ShowFatalError(const LauncherError& error) override;

 private:
  Platform& system_;
  std::optional<LauncherError> reported_;
};

}  // namespace launcher::preview
