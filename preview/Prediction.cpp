#include "preview/Prediction.h"

#include <algorithm>

#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"

namespace launcher::preview {
namespace {

constexpr int kExitCompleted = 0;

Branch Run(const DrySystem& system, Assumption assumption, const std::wstring& label,
           const char* name, const char* title) {
  DryRunPlatform platform(system, assumption, label);
  const int code = RunReportingErrors(platform, [&platform] {
    RunSequence(platform);
    return kExitCompleted;
  });
  platform.AddExit(code);
  return {name, title, platform.Steps(), platform.GateClosed(), platform.Fatal(), code};
}

bool Has(const Branch& branch, StepKind kind, std::wstring_view name = {}) {
  return std::any_of(branch.steps.begin(), branch.steps.end(), [&](const Step& step) {
    return step.kind == kind && (name.empty() || step.name == name);
  });
}

constexpr const char* kModelAtFirstRead = "the tool records the model before the first read";
constexpr const char* kModelNever = "the tool never records the model";

}  // namespace

std::vector<Branch> Predict(const DrySystem& system, const std::wstring& label,
                            bool modelRecordedNow) {
  std::vector<Branch> branches{Run(system, {}, label, "only", "the run goes only this way")};
  Branch& first = branches.front();
  if (Has(first, StepKind::Read)) {
    first.name = modelRecordedNow ? "model-at-first-read" : "model-never";
    first.title = modelRecordedNow ? kModelAtFirstRead : kModelNever;
    if (modelRecordedNow) {
      branches.push_back(
          Run(system, {.model = ModelAnswer::Never}, label, "model-never", kModelNever));
    } else {
      branches.push_back(Run(system, {.model = ModelAnswer::Recorded}, label, "model-at-first-read",
                             kModelAtFirstRead));
    }
  } else if (Has(first, StepKind::Call, L"InitializeWinIo")) {
    first.name = "driver-at-once";
    first.title = "the driver answers at once";
    branches.push_back(Run(system, {.driver = DriverAnswer::Never}, label, "driver-never",
                           "the driver never answers"));
  }
  return branches;
}

}  // namespace launcher::preview
