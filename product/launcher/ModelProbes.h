// The board-model probes give the model a bounded time to become available
// before the setup program starts. Their waits are fixed, blocking sleeps;
// a false result is no error. Errors from the platform (a tool that can't be
// started, WinIo.dll that can't be called) leave the probe at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inspect/RegistryText.h"
#include "platform/Platform.h"

namespace launcher {

// Where the board-model tool records the model, below HKEY_LOCAL_MACHINE.
inline constexpr std::wstring_view kModelKey = L"SOFTWARE\\VORTANEX";
inline constexpr std::wstring_view kModelValue = L"MBModel";
// The launcher's own view: a 32-bit tool records the model in the 32-bit
// copy of SOFTWARE, and a vendor's tool may rely on being read there.
inline constexpr RegistryView kModelView = RegistryView::Own;

// The probe takes the model as found once its text isn't empty.
constexpr bool ModelFound(std::wstring_view text) { return !text.empty(); }

// Each probe tries this often: the tool started and MBModel read, each of
// the driver's functions called.
inline constexpr std::uint32_t kProbeAttempts = 2;

// The wait after attempt `attempt` (1 to kProbeAttempts): 1000 ms after the
// first, 2000 ms after the second. Here, not in the source, so the plan
// matrix shows the tooling the launcher's own waits.
constexpr std::uint32_t WaitAfterAttempt(std::uint32_t attempt) { return 1000 * attempt; }

// Starts the tool minimized, waits, and reads "MBModel" under
// HKLM\SOFTWARE\VORTANEX into `model`; twice at most. Waits 1000 ms, then
// 2000 ms. True as soon as the text read is not empty.
bool ProbeModelWithTool(Platform& platform, Actions& actions, std::wstring_view toolPath,
                        std::wstring& model);

// Brings the WinIo driver up and asks it for the SMBIOS board information,
// two attempts each with 1000 ms and 2000 ms waits between them. The driver
// is shut down again only if it came up.
bool ProbeModelWithDriver(Platform& platform, Components& winIo);

}  // namespace launcher
