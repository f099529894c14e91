#include "preview/StepLog.h"

#include <algorithm>

namespace launcher::preview {

void StepLog::GoOn() {
  // Work after a raised error means the run absorbed it.
  if (std::exchange(failedLast_, false)) steps_.push_back({.ms = now_, .kind = StepKind::Resume});
}

void StepLog::Add(Step step) {
  GoOn();
  step.ms = now_;
  steps_.push_back(std::move(step));
}

void StepLog::AddFailed(std::wstring_view what, std::uint32_t number, std::string description) {
  // Does not call GoOn, so two failures in a row have no Resume between them.
  steps_.push_back({.ms = now_,
                    .kind = StepKind::Failed,
                    .name = std::wstring(what),
                    .number = number,
                    .description = std::move(description)});
  failedLast_ = true;
  ++failures_;
}

void StepLog::AddFatal(Step fatal) {
  // Cleared without writing a Resume, so the message does not look like a recovery.
  failedLast_ = false;
  fatal.ms = now_;
  steps_.push_back(std::move(fatal));
}

const Step* FindStep(const std::vector<Step>& steps, StepKind kind, std::wstring_view name) {
  const auto found = std::find_if(steps.begin(), steps.end(), [&](const Step& step) {
    return step.kind == kind && (name.empty() || step.name == name);
  });
  return found != steps.end() ? &*found : nullptr;
}

std::wstring StepName(ComponentFunction function) {
  const std::string_view name = NameOf(function);
  return {name.begin(), name.end()};
}

}  // namespace launcher::preview
