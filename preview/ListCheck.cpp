/*
 * Passes each checked call's result back through the log's Tracked, labelled with the step's name
 * or the whole command line.
 */
#include "preview/ListCheck.h"

namespace launcher::preview {

std::int32_t CheckedDryRun::Call(ComponentFunction function) {
  return log_.Tracked(StepName(function), [this, function] { return checked_.Call(function); });
}

std::uint32_t CheckedDryRun::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  return log_.Tracked(commandLine, [&] { return checked_.StartProgram(commandLine, mode); });
}

}  // namespace launcher::preview
