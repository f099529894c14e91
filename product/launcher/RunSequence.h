// The launcher's run from start to end, as the load event of its window runs
// it: privilege gate, edition, bitness test, launch plan, probe, setup
// program. A closed gate ends the run silently. One resume point, armed just
// before the bitness test, absorbs the first error of any kind after it
// (LauncherError, a standard error such as std::bad_alloc, anything thrown):
// a failed bitness test goes on as 32-bit, and a first failed plan runs
// again from its probe. Any other error leaves the run as it was raised, for
// RunReportingErrors (launcher/ReportedRun.h) to show.
#pragma once

#include "platform/Platform.h"

namespace launcher {

// Reads Windows through `platform`; loads, calls and starts the disc's files
// through `actions`.
void RunSequence(Platform& platform, Actions& actions);

}  // namespace launcher
