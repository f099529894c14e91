/*
 * Runs the launch sequence to its end on a dry-run platform, once per assumption, and returns the
 * recorded timelines as branches. A first run is made with just the gate's answer set. What that
 * run reached, a model read or a driver call, decides its name and which alternatives are run
 * after it. Without elevation this set is made for an open gate, and a closed-gate run is added.
 */
#include "preview/Prediction.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/HashingWorker.h"
#include "preview/ListCheck.h"

namespace launcher::preview {
namespace {

Branch Run(const DrySystem& system, Assumption assumption, std::string name, std::string title) {
  DryRunPlatform platform(system, assumption);
  // The launcher's check of the disc's list, as Launcher.exe's wWinMain
  // puts it between the run and the system.
  // Its files come from the record, hashed already.
  HashingOnWait hashing;
  ListedFiles listed(platform, system.files, hashing, ForTheCheck(system.list));
  CheckedDryRun checked(platform, listed);
  const int code = RunReportingErrors(checked, [&checked] {
    RunSequence(checked);
    return kExitCompleted;
  });
  // Added before the steps are taken below, so that the timeline includes the exit.
  platform.AddExit(code);
  return {std::move(name),       std::move(title), platform.Steps(),
          platform.GateClosed(), platform.Fatal(), code};
}

// The result points into branch.steps and holds only while that vector is unchanged. An empty name
// matches the first step of the kind.
const Step* Find(const Branch& branch, StepKind kind, std::wstring_view name = {}) {
  const auto found = std::find_if(branch.steps.begin(), branch.steps.end(), [&](const Step& step) {
    return step.kind == kind && (name.empty() || step.name == name);
  });
  return found != branch.steps.end() ? &*found : nullptr;
}

struct Way {
  const char* name;
  const char* title;
  Assumption assumption;
};

// The probe's ways, after the gate's answer `gate`.
std::vector<Branch> ProbeBranches(const DrySystem& system, GateAnswer gate) {
  constexpr Way kAtFirstRead{"model-at-first-read",
                             "the tool records the model before the first read",
                             {.model = ModelAnswer::Recorded}};
  constexpr Way kModelNever{
      "model-never", "the tool never records the model", {.model = ModelAnswer::Never}};
  constexpr Way kDriverWays[] = {
      {"driver-at-once", "the driver answers at once", {.driver = DriverAnswer::AtOnce}},
      {"driver-no-board",
       "the driver comes up but finds no board in the firmware's table",
       {.driver = DriverAnswer::NoBoard}},
      {"driver-never", "the driver never comes up", {.driver = DriverAnswer::Never}},
  };
  std::vector<Branch> branches{Run(system, {.gate = gate}, "only", "the run goes only this way")};
  Branch& first = branches.front();
  std::vector<Way> others;
  if (const Step* read = Find(first, StepKind::Read)) {
    // The first branch reads the model as it is now.
    const bool recordedNow = !read->text.empty();
    first.name = recordedNow ? kAtFirstRead.name : kModelNever.name;
    first.title = recordedNow ? kAtFirstRead.title : kModelNever.title;
    // Just the opposite answer is left to run: if the first run read an empty text, it stands for
    // "never" and the recorded model is added.
    others.push_back(recordedNow ? kModelNever : kAtFirstRead);
  } else if (Find(first, StepKind::Call, L"InitializeWinIo") != nullptr) {
    first.name = kDriverWays[0].name;
    first.title = kDriverWays[0].title;
    others.assign(std::begin(kDriverWays) + 1, std::end(kDriverWays));
  }
  // `first` must not be used from here on: push_back may move the branch it refers to.
  for (Way way : others) {
    way.assumption.gate = gate;
    branches.push_back(Run(system, way.assumption, way.name, way.title));
  }
  return branches;
}

}  // namespace

std::vector<Branch> Predict(const DrySystem& system, bool elevated) {
  if (elevated) return ProbeBranches(system, GateAnswer::Real);
  // Not elevated, the gate answers as it does for this user, not as for the
  // launcher, which asks to run elevated.
  std::vector<Branch> branches = ProbeBranches(system, GateAnswer::Opens);
  // Taken before the closed branch is added, so it tells whether a probe split the run: a lone
  // "only" becomes "gate-opens", while "driver-never" becomes "gate-opens/driver-never".
  const bool single = branches.size() == 1;
  for (Branch& branch : branches) {
    branch.name = single ? "gate-opens" : "gate-opens/" + branch.name;
    branch.title = "the gate opens, as it does elevated" + (single ? "" : ", and " + branch.title);
  }
  // Added last, so the front stays the branch that the preview reports as its outcome.
  branches.push_back(Run(system, {.gate = GateAnswer::Closed}, "gate-closed",
                         "the gate stays closed, as it does for you"));
  return branches;
}

}  // namespace launcher::preview
