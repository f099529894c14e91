// The launcher's run from start to end, as the load event of its window runs
// it: privilege gate, edition, bitness test, launch plan, probe, setup
// program. One resume point, armed just before the bitness test, absorbs the
// first error after it: a failed bitness test goes on as 32-bit, and a first
// failed plan runs again from its probe. Any other error ends the run with
// the fatal-error message.
#pragma once

#include "platform/Platform.h"

namespace launcher {

enum class RunOutcome {
  Completed,      // a setup program was started
  StoppedAtGate,  // access to NT services is not allowed; nothing was done
  FatalError,     // the fatal-error message was shown
};

RunOutcome RunSequence(Platform& platform);

}  // namespace launcher
