// LauncherPreview's command line, apart from Windows so it is tested on the
// host.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher::preview {

inline constexpr std::string_view kUsage =
    "usage: LauncherPreview [--json] [--folder DIR]\n"
    "  Says what Launcher.exe would do on this PC, from the launcher's own code,\n"
    "  without starting anything. --folder: the disc folder whose WinIo.dll and\n"
    "  Ostrel.dll are asked and whose programs are looked for (default: this\n"
    "  program's own folder). --json: the same facts as one JSON object.\n"
    "  Exit code: 1 when the launcher would end in its fatal-error message,\n"
    "  2 for a bad command line, 3 when the preview itself failed, 0 otherwise.\n";

struct Options {
  bool help = false;
  bool json = false;
  std::optional<std::wstring> folder;
};

// The arguments after the program's name; none for a command line that
// isn't LauncherPreview's.
std::optional<Options> ParseCommandLine(std::span<const std::wstring_view> arguments);

}  // namespace launcher::preview
