#include "platform/win32/Win32Actions.h"

#include <windows.h>

#include <utility>

#include "platform/FatalErrorText.h"
#include "platform/ProgramStart.h"
#include "platform/win32/ProcessStart.h"
#include "platform/win32/SystemDescription.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {
namespace {

constexpr wchar_t kMessageTitle[] = L"Drivers & Utilities";
// In front even though the elevation prompt had the foreground last.
constexpr UINT kMessageStyle = MB_ICONERROR | MB_OK | MB_SETFOREGROUND;

}  // namespace

Win32Actions::Win32Actions(DiscFolder folder) noexcept
    : folder_(std::move(folder)), libraries_(folder_) {}

std::uint32_t Win32Actions::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  PROCESS_INFORMATION info{};
  const DWORD error =
      StartProcess(folder_.Join(commandLine), folder_.Path(), static_cast<WORD>(mode), info);
  if (error != 0) throw StartFailure(error, ToUtf8(commandLine));
  const ProcessHandles started(info);
  return info.dwProcessId;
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
