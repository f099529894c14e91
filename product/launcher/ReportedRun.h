// The one place where the launcher's errors end: whatever escapes the run
// (a LauncherError, or anything unexpected such as std::bad_alloc) is shown
// once in the fatal-error message and makes the exit code 1. Nothing gets
// past it, so it can stand between the run and user32.
#pragma once

#include <utility>

#include "platform/Platform.h"

namespace launcher {

// The launcher's exit codes: a run that ended well (the setup program
// started, or a silent end at a closed gate), and one that showed the
// fatal-error message.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFatal = 1;

// Shows the exception being handled in the fatal-error message; call it only
// from a catch handler. Returns the exit code for it, kExitFatal.
int ReportCurrentError(Actions& actions) noexcept;

// Runs `run`, which returns the exit code of a run that ended well.
template <typename Run>
int RunReportingErrors(Actions& actions, Run&& run) noexcept {
  try {
    return std::forward<Run>(run)();
  } catch (...) {
    return ReportCurrentError(actions);
  }
}

}  // namespace launcher
