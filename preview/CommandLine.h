// LauncherPreview's command line, apart from Windows so it is tested on the
// host.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher::preview {

// Adjacent literals join into one string, so each line carries its own newline. ParseCommandLine
// holds the rules this text describes: an option added, renamed or made repeatable there has to be
// changed here too. It also accepts --help and /?, which the text doesn't list.
inline constexpr std::string_view kUsage =
    "usage: LauncherPreview [--json] [--html FILE [--replace]] [--folder DIR]\n"
    "  Says what Launcher.exe would do on this PC, running the launcher's own\n"
    "  run sequence without starting anything: every step on a virtual clock,\n"
    "  one timeline for each way the run can go. The first line is the summary.\n"
    "  What runs: the disc's WinIo.dll (its privilege gate) and Ostrel.dll's\n"
    "  functions, once each however many ways are shown, as in the launcher;\n"
    "  loading them runs their code. Registry values, the environment, file\n"
    "  attributes and programs' files are read once each. What never runs: the\n"
    "  driver's functions (only looked up), any program (its file is judged as\n"
    "  Windows would), any wait. The preview writes nothing but the --html page.\n"
    "  --folder: the disc folder (default: this program's own folder when it holds\n"
    "  Launcher.exe, else the one CD/DVD drive that does); it must hold\n"
    "  Launcher.exe. --json: one JSON object instead of the text. --html FILE:\n"
    "  also writes the timelines as an HTML page to a new FILE; --replace: writes\n"
    "  over an existing FILE too, if it is a plain file with one name (never a\n"
    "  link, nor a file with other hard links).\n"
    "  Not elevated, the gate's answer is yours, not the launcher's: the gate is\n"
    "  then a branch (it opens, as elevated; it stays closed) and the first line\n"
    "  says so. The preview reads with your rights: a file only administrators may\n"
    "  read, a drive mapped for you alone or a file still being written may look\n"
    "  otherwise to the elevated launcher; a start refused as access denied\n"
    "  (error 5) is then said to perhaps differ elevated. Run it elevated for the\n"
    "  launcher's own view.\n"
    "  Use the build of the disc's Launcher.exe (the release ships the 32-bit one\n"
    "  in its support folder); another build stops with exit code 2 and names it.\n"
    "  Exit code: the launcher's predicted one in the first way shown (0: setup\n"
    "  program started or a silent end at the gate, 1: its fatal-error message);\n"
    "  2 when the preview itself could not answer (bad command line, no disc\n"
    "  folder, the other build, a failure).\n";

// What an accepted command line asked for. The parser also tests these members as it goes, to
// refuse an option given twice, so their defaults must mean not given.
struct Options {
  // Doesn't end the parse: a bad argument after --help still refuses the whole line.
  bool help = false;
  bool json = false;
  // None means no --folder was given. A parsed value is never empty, and is kept as typed without
  // a look at the disk.
  std::optional<std::wstring> folder;
  std::optional<std::wstring> html;
  // In parsed options this is true only together with html. That check comes after the loop, so
  // --replace may stand before --html.
  bool replace = false;  // the page may write over an existing plain file
};

// The arguments after the program's name; none for a command line that
// isn't LauncherPreview's.
std::optional<Options> ParseCommandLine(std::span<const std::wstring_view> arguments);

}  // namespace launcher::preview
