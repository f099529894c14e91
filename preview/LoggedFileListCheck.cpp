/*
 * Wraps the check's calls as callbacks for Tracked, labelling a component call by its step name
 * and a start by its command line.
 */
#include "preview/LoggedFileListCheck.h"

namespace launcher::preview {

std::int32_t LoggedFileListCheck::Call(ComponentFunction function) {
  return log_.Tracked(StepName(function), [this, function] { return checked_.Call(function); });
}

std::uint32_t LoggedFileListCheck::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  return log_.Tracked(commandLine, [&] { return checked_.StartProgram(commandLine, mode); });
}

}  // namespace launcher::preview
