// LauncherPreview's command line, apart from Windows so it is tested on the
// host.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher::preview {

inline constexpr std::string_view kUsage =
    "usage: LauncherPreview [--json] [--html FILE] [--folder DIR]\n"
    "  Says what Launcher.exe would do on this PC, running the launcher's own\n"
    "  run sequence without starting anything: every step on a virtual clock,\n"
    "  one timeline for each way the run can go. The first line is the summary.\n"
    "  What runs for real: the disc's WinIo.dll (its privilege gate only) and\n"
    "  Ostrel.dll's functions, registry and file reads. Nothing is started: each\n"
    "  program's file is judged as Windows would. No driver function is called,\n"
    "  only looked up, and nothing waits. The preview writes nothing but the\n"
    "  --html page you ask for.\n"
    "  --folder: the disc folder (default: this program's own folder when it holds\n"
    "  Launcher.exe, else the one CD/DVD drive that does); it must hold\n"
    "  Launcher.exe. --json: one JSON object instead of the text. --html FILE:\n"
    "  also writes the timelines as an HTML page to FILE.\n"
    "  Run it elevated for the elevated launcher's answer at the privilege gate.\n"
    "  Exit code: the launcher's predicted one (0: setup program started or a\n"
    "  silent end at the gate, 1: its fatal-error message); 2 when the preview\n"
    "  itself could not answer (bad command line, no disc folder, a failure).\n";

struct Options {
  bool help = false;
  bool json = false;
  std::optional<std::wstring> folder;
  std::optional<std::wstring> html;
};

// The arguments after the program's name; none for a command line that
// isn't LauncherPreview's.
std::optional<Options> ParseCommandLine(std::span<const std::wstring_view> arguments);

}  // namespace launcher::preview
