// What Launcher.exe would do on this PC, as timelines: RunSequence run to its
// end on the dry-run platform once for each way the run can go. Where the
// outcome depends on what happens only while the launcher runs (whether the
// tool records the model in time, whether the driver answers), each way is a
// branch of its own; the one the system as it is now leads to comes first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "preview/DryRunPlatform.h"

namespace launcher::preview {

struct Branch {
  std::string name;   // model-at-first-read, model-never, driver-at-once, driver-never, only
  std::string title;  // what the branch assumes, in words
  std::vector<Step> steps;
  // How the run ended, as the dry run saw it: at a closed gate, in the
  // fatal-error message, or else past the setup program's start.
  bool gateClosed;
  std::optional<Step> fatal;
  int exitCode;  // as Launcher.exe's
};

// `label` is the edition's text for the timeline; `modelRecordedNow` whether
// MBModel holds a text now, which makes the tool's "records" branch the first.
std::vector<Branch> Predict(const DrySystem& system, const std::wstring& label,
                            bool modelRecordedNow);

}  // namespace launcher::preview
