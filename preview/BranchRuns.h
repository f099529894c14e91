// Runs the branches: what Launcher.exe would do on this PC, as timelines,
// each RunSequence run to its end on the dry-run platform once for each way
// the run can go. Where the outcome depends on what happens only while the
// launcher runs (whether the tool records the model in time, how the driver
// answers) or on the launcher's elevation (the preview not elevated: whether
// the gate opens), each way is a branch of its own. The first is the one a
// working PC gives: the tool recording the model in time, the driver
// answering at once, the gate opening; the others are what happens if it
// doesn't. Give it a recorded system (preview/RecordedSystem.h) and the reads
// are made once across all branches.
#pragma once

#include <optional>
#include <vector>

#include "preview/DryRunPlatform.h"
#include "preview/StepLog.h"

namespace launcher::preview {

// The probe's way a branch assumes; None where the run ends before a probe.
enum class ProbeWay {
  None,
  ModelAtFirstRead,
  ModelNever,
  DriverAtOnce,
  DriverNoBoard,
  DriverNever
};

struct Branch {
  GateAnswer gate;  // Real: elevated; else the answer assumed for the launcher
  ProbeWay way;
  std::vector<Step> steps;
  // How the run ended, as the dry run saw it: at a closed gate, in the
  // fatal-error message, or else past the setup program's start.
  bool gateClosed;
  std::optional<Step> fatal;
  int exitCode;  // as Launcher.exe's
};

// `elevated`: whether this process is, so the gate answers as it would for
// the launcher.
std::vector<Branch> RunBranches(const DrySystem& system, bool elevated);

}  // namespace launcher::preview
