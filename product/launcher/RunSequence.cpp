#include "launcher/RunSequence.h"

#include <string>

#include "inspect/WindowsEdition.h"
#include "launcher/Bitness.h"
#include "launcher/LaunchPlan.h"
#include "launcher/ModelProbes.h"
#include "launcher/WinIoResult.h"

namespace launcher {
namespace {

void RunLaunchPlan(Platform& platform, Actions& actions, const LaunchPlan& plan) {
  // The probe only gives the board model time to appear; whether it did
  // changes nothing about the setup program's start.
  std::wstring model;
  actions.ExpectStarts(plan.tool, plan.setupProgram);
  if (plan.tool) {
    ProbeModelWithTool(platform, actions, *plan.tool, model);
  } else {
    ProbeModelWithDriver(platform, actions);
  }
  actions.StartProgram(plan.setupProgram, ShowMode::Normal);
}

}  // namespace

void RunSequence(Platform& platform, Actions& actions) {
  // A closed gate ends the run silently.
  if (!GateOpens(actions.Call(ComponentFunction::IsAccessToNTServiceAllowed))) return;

  const EditionLabel label = GetWindowsEdition(platform, actions);
  const std::wstring folderPath = SysWow64Path(platform);

  // The resume point absorbs exactly one error from here on, of any kind:
  // a standard error (even std::bad_alloc, whose memory the unwinding has
  // given back) is forgiven as a LauncherError is.
  const Bitness bits = TestBitness(platform, folderPath);
  const bool resumeArmed = !bits.failed;

  const LaunchPlan plan = ChooseLaunchPlan(label, bits.is64);
  try {
    RunLaunchPlan(platform, actions, plan);
  } catch (...) {
    if (!resumeArmed) throw;
    RunLaunchPlan(platform, actions, plan);
  }
}

}  // namespace launcher
