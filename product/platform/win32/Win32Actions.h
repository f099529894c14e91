// The launcher's Actions on real Windows: the component libraries loaded and
// the programs started from the disc folder, and the fatal-error message
// box.
#pragma once

#include "platform/Platform.h"
#include "platform/win32/ComponentLibraries.h"
#include "platform/win32/DiscFolder.h"

namespace launcher::win32 {

class Win32Actions final : public PlatformActions {
 public:
  // Components are loaded and programs started from `folder` only.
  explicit Win32Actions(DiscFolder folder) noexcept;
  // The libraries refer to the folder member, which a copy or move would leave behind.
  Win32Actions(const Win32Actions&) = delete;
  Win32Actions& operator=(const Win32Actions&) = delete;

  std::int32_t Call(ComponentFunction function) override { return libraries_.Call(function); }
  void ExpectStarts(std::optional<std::wstring_view> /*tool*/,
                    std::wstring_view /*setupProgram*/) override {}
  // `commandLine` is a program path relative to the disc folder, with no
  // arguments; the program also gets that folder as its current directory.
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  // The same start, CREATE_SUSPENDED; an unresumed process is ended
  // (TerminateProcess) with ERROR_INVALID_IMAGE_HASH as its exit code.
  SuspendedProcess StartSuspended(std::wstring_view commandLine, ShowMode mode) override;

  // Never throws: it is the last thing that runs when something has failed.
  void ShowFatalError(const LauncherError& error) noexcept override;

 private:
  // Before the libraries, which refer to it.
  DiscFolder folder_;
  ComponentLibraries libraries_;
};

}  // namespace launcher::win32
