#include "launcher/ModelProbes.h"

#include "inspect/RegistryText.h"
#include "launcher/WinIoResult.h"

namespace launcher {

bool ProbeModelWithTool(Platform& platform, Actions& actions, std::wstring_view toolPath,
                        std::wstring& model) {
  for (std::uint32_t attempt = 1; attempt <= kProbeAttempts; ++attempt) {
    // Started again on the second attempt even if the first is still running.
    actions.StartProgram(toolPath, ShowMode::Minimized);
    platform.Sleep(WaitAfterAttempt(attempt));
    model =
        GetRegistryText(platform, std::wstring(kModelKey), std::wstring(kModelValue), kModelView);
    if (ModelFound(model)) return true;
  }
  return false;
}

bool ProbeModelWithDriver(Platform& platform, Components& winIo) {
  bool ready = false;
  for (std::uint32_t attempt = 1; attempt <= kProbeAttempts && !ready; ++attempt) {
    ready = LowWord(winIo.Call(ComponentFunction::InitializeWinIo)) != 0;
    if (!ready) platform.Sleep(WaitAfterAttempt(attempt));
  }
  if (!ready) return false;

  bool obtained = false;
  for (std::uint32_t attempt = 1; attempt <= kProbeAttempts && !obtained; ++attempt) {
    // Only exactly 1 means the board information is there.
    obtained = LowWord(winIo.Call(ComponentFunction::GetSMBiosInfo)) == 1;
    if (!obtained) platform.Sleep(WaitAfterAttempt(attempt));
  }
  // Not in a destructor on purpose: an error above leaves the driver as it is.
  winIo.Call(ComponentFunction::ShutdownWinIo);
  return obtained;
}

}  // namespace launcher
