/*
 * Reads the arguments in one pass from left to right and gives up on the whole line at the first
 * one it can't place.
 */
#include "preview/CommandLine.h"

namespace launcher::preview {

std::optional<Options> ParseCommandLine(std::span<const std::wstring_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring_view argument = arguments[i];
    if (argument == L"--help" || argument == L"/?") {
      options.help = true;
    } else if (argument == L"--json" && !options.json) {
      // A second --json fails this test and ends in the refusal below; --help may repeat.
      options.json = true;
    } else if (argument == L"--folder" && !options.folder && i + 1 < arguments.size() &&
               !arguments[i + 1].empty()) {
      // The next argument is taken whatever it looks like: --folder --json sets the folder to
      // --json and leaves json false.
      options.folder = std::wstring(arguments[++i]);
    } else if (argument == L"--html" && !options.html && i + 1 < arguments.size() &&
               !arguments[i + 1].empty()) {
      options.html = std::wstring(arguments[++i]);
    } else if (argument == L"--replace" && !options.replace) {
      options.replace = true;
    } else {
      return std::nullopt;
    }
  }
  // Only a page is ever written over.
  if (options.replace && !options.html) return std::nullopt;
  return options;
}

}  // namespace launcher::preview
