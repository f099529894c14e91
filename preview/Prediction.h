// What Launcher.exe would do on this PC, as timelines: RunSequence run to its
// end on the dry-run platform once for each way the run can go. Where the
// outcome depends on what happens only while the launcher runs (whether the
// tool records the model in time, how the driver answers) or on the
// launcher's elevation (the preview not elevated: whether the gate opens),
// each way is a branch of its own; the one the system as it is now leads to
// comes first. Give it a recorded system (preview/RecordedReads.h) and the
// reads are made once across all branches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "preview/DryRunPlatform.h"

namespace launcher::preview {

struct Branch {
  // "only"; the probe's "model-at-first-read", "model-never",
  // "driver-at-once", "driver-no-board", "driver-never"; not elevated, each
  // of those after "gate-opens/" (or "gate-opens" alone where the run ends
  // before a probe), and "gate-closed".
  std::string name;
  std::string title;  // what the branch assumes, in words
  std::vector<Step> steps;
  // How the run ended, as the dry run saw it: at a closed gate, in the
  // fatal-error message, or else past the setup program's start.
  bool gateClosed;
  std::optional<Step> fatal;
  int exitCode;  // as Launcher.exe's
};

// `elevated`: whether this process is, so the gate answers as it would for
// the launcher.
std::vector<Branch> Predict(const DrySystem& system, bool elevated);

}  // namespace launcher::preview
