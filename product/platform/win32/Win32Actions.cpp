/*
 * Starts programs from the disc folder and shows the fatal-error box. Both kinds of start go
 * through StartProcess and throw on its error; they differ in who keeps the handles. StartProgram
 * closes them at once and returns the process id, while StartSuspended moves them into an object
 * through which the new process can be identified, then resumed or ended.
 */
#include "platform/win32/Win32Actions.h"

#include <windows.h>

#include <memory>
#include <utility>

#include "platform/FatalErrorText.h"
#include "platform/ProgramStart.h"
#include "platform/WindowsErrors.h"
#include "platform/win32/KernelNames.h"
#include "platform/win32/ProcessStart.h"
#include "platform/win32/SystemDescription.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FolderTree.h"

namespace launcher::win32 {
namespace {

constexpr wchar_t kMessageTitle[] = L"Drivers & Utilities";
// In front even though the elevation prompt had the foreground last.
constexpr UINT kMessageStyle = MB_ICONERROR | MB_OK | MB_SETFOREGROUND;

class Win32SuspendedStart final : public SuspendedStart {
 public:
  // Made before the process, so that nothing can fail between its start
  // and its owner.
  Win32SuspendedStart() noexcept = default;
  // Takes over both handles of a started process. They close with this object, but closing them
  // alone would leave a suspended process suspended; that takes Resume or End.
  void Own(const PROCESS_INFORMATION& info) noexcept {
    handles_ = ProcessHandles(info);
    id_ = info.dwProcessId;
  }

  std::wstring ImageName() const override { return ImageKernelName(handles_.process.Get()); }
  EntryIdentity ImageIdentity() const override { return IdentityOfKernelName(ImageName()); }
  std::uint32_t Resume() override {
    // ResumeThread returns the previous suspend count, so 1 is the normal answer here and only -1
    // is a failure.
    if (::ResumeThread(handles_.thread.Get()) == static_cast<DWORD>(-1)) {
      throw LauncherError(::GetLastError(), "resume");
    }
    return id_;
  }
  void End() noexcept override {
    ::TerminateProcess(handles_.process.Get(), kErrorInvalidImageHash);
  }

 private:
  ProcessHandles handles_{PROCESS_INFORMATION{}};
  DWORD id_ = 0;
};

}  // namespace

// libraries_ is built from the member, since the parameter has been moved from by then.
Win32Actions::Win32Actions(DiscFolder folder) noexcept
    : folder_(std::move(folder)), libraries_(folder_) {}

std::uint32_t Win32Actions::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  PROCESS_INFORMATION info{};
  const DWORD error = StartProcess(folder_.Join(commandLine), folder_.Path(),
                                   static_cast<WORD>(mode), false, info);
  if (error != 0) throw StartFailure(error, ToUtf8(commandLine));
  // Held only to be closed on return; the id is a plain number in info and outlasts the handles.
  const ProcessHandles started(info);
  return info.dwProcessId;
}

SuspendedProcess Win32Actions::StartSuspended(std::wstring_view commandLine, ShowMode mode) {
  auto start = std::make_unique<Win32SuspendedStart>();
  PROCESS_INFORMATION info{};
  const DWORD error = StartProcess(folder_.Join(commandLine), folder_.Path(),
                                   static_cast<WORD>(mode), true, info);
  // Nothing has been owned yet, so the empty start object is destroyed with null handles and
  // closes nothing.
  if (error != 0) throw StartFailure(error, ToUtf8(commandLine));
  start->Own(info);
  return SuspendedProcess(std::move(start));
}

void Win32Actions::ShowFatalError(const LauncherError& error) noexcept {
  try {
    const std::wstring text =
        FatalErrorText(FromUtf8(error.Description()), error.Number(),
                       SystemDescription(error.Number()), FromUtf8(error.Subject()));
    ::MessageBoxW(nullptr, text.c_str(), kMessageTitle, kMessageStyle);
  } catch (...) {
    // Out of memory while building the text: still say that something failed.
    ::MessageBoxW(nullptr, L"The launcher stopped because of an error.", kMessageTitle,
                  kMessageStyle);
  }
}

}  // namespace launcher::win32
