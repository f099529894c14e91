// The launcher's check of the disc's list in a dry run: its own ListedFiles
// over the dry-run platform, so no rule of the check is written twice, and
// each error the check raises (a file that differs, one that can't be held,
// a damaged list) written into the timeline where the run meets it, as the
// dry-run platform writes down its own.
#pragma once

#include "launcher/ListedFiles.h"
#include "platform/HeldFile.h"
#include "platform/Platform.h"
#include "preview/DryRunPlatform.h"

namespace launcher::preview {

class CheckedDryRun final : public Platform {
 public:
  // `dry` and `files` must outlive this.
  CheckedDryRun(DryRunPlatform& dry, DiscFiles& files, const FileListReading& list) noexcept
      : dry_(dry), checked_(dry, files, list) {}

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
  void ExpectStart(std::wstring_view program) override;
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  void ShowFatalError(const LauncherError& error) override;

 private:
  DryRunPlatform& dry_;
  ListedFiles checked_;
};

}  // namespace launcher::preview
