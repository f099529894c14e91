// The launcher's Platform on real Windows: the registry, the two component
// libraries, the environment, the file system, process start and the
// fatal-error message box. Nothing here decides anything; the logic in
// inspect/ and launcher/ does.
//
// Only Windows XP SP3 APIs are called directly, so the 32-bit build loads
// there; anything newer is looked up at run time.
#pragma once

#include "platform/Platform.h"
#include "platform/win32/ComponentLibrary.h"
#include "platform/win32/DiscFolder.h"

namespace launcher::win32 {

class Win32Platform final : public Platform {
 public:
  // Components are loaded and programs started from `folder` only.
  explicit Win32Platform(DiscFolder folder) noexcept;
  // The libraries refer to the folder member, which a copy or move would leave behind.
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath, std::uint32_t access,
                         RegistryKey& key) override;
  RegistryStatus QueryValue(RegistryKey key, const std::string& valueName, std::uint32_t& type,
                            std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(RegistryKey key) override;
  bool RunsUnderWow64() override;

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
  // `commandLine` is a program path relative to the disc folder, with no
  // arguments; the program also gets that folder as its current directory.
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;

  // Never throws: it is the last thing that runs when something has failed.
  void ShowFatalError(const LauncherError& error) noexcept override;

  // WinIo.dll's `function` found as its first call would find it, raising
  // the same errors, but not called: for LauncherPreview, which never
  // touches the driver.
  void FindWinIoFunction(std::string_view function);

 private:
  // Before the libraries, which refer to it.
  DiscFolder folder_;
  ComponentLibrary<WinIo> winIo_;
  ComponentLibrary<Ostrel> ostrel_;
};

}  // namespace launcher::win32
