#include "preview/BranchRuns.h"

#include <utility>

#include "inspect/WindowsEdition.h"
#include "launcher/FileListCheck.h"
#include "launcher/ModelProbes.h"
#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/HashingWorker.h"
#include "preview/HashingOnWait.h"
#include "preview/LoggedFileListCheck.h"

namespace launcher::preview {
namespace {

// The steps with the edition named: RunSequence classifies the edition just
// before the bitness test, so a run that reached the test named it there,
// from the reads it made (which a recorded system answers again).
std::vector<Step> WithEdition(const DrySystem& system, std::vector<Step> steps) {
  for (auto it = steps.begin(); it != steps.end(); ++it) {
    if (it->kind != StepKind::Bits) continue;
    Step label{.ms = it->ms,
               .kind = StepKind::Label,
               .name = std::wstring(LabelText(GetWindowsEdition(system.reads, system.calls)))};
    steps.insert(it, std::move(label));
    break;
  }
  return steps;
}

Branch Run(const DrySystem& system, Assumption assumption, ProbeWay way) {
  StepLog log;
  DryRunPlatform platform(system, assumption, log);
  // The launcher's check of the file list, as Launcher.exe's wWinMain
  // puts it between the run and its actions. Its files come from the record,
  // hashed already.
  HashingOnWait hashing;
  FileListCheck check(platform, system.files, hashing, system.fileList);
  LoggedFileListCheck checked(check, log);
  const int code = RunReportingErrors(checked, [&platform, &checked] {
    RunSequence(platform, checked);
    return kExitCompleted;
  });
  log.Add({.kind = StepKind::Exit, .result = code});
  return {assumption.gate,  way, WithEdition(system, log.Steps()), platform.GateClosed(),
          platform.Fatal(), code};
}

// What the dry run assumes for a way of `answers`' probe after the gate's
// answer `gate`. Only a branch's way, whose answers come at once or never.
Assumption Assumed(GateAnswer gate, const ProbeAnswers& answers) {
  Assumption assumption{.gate = gate};
  if (answers.probe == Probe::Tool) {
    assumption.model =
        answers.model == AnswerAt::First ? ModelAnswer::Recorded : ModelAnswer::Never;
  } else if (answers.driver == AnswerAt::Never) {
    assumption.driver = DriverAnswer::Never;
  } else if (answers.board == AnswerAt::Never) {
    assumption.driver = DriverAnswer::NoBoard;
  }
  return assumption;
}

// The probe's ways after the gate's answer `gate`, a working tool's or
// driver's first.
std::vector<Branch> ProbeBranches(const DrySystem& system, GateAnswer gate) {
  // The system as it is now, first: it tells which probe the run makes, and
  // it is the branch of the way it took, with the model as read.
  Branch now = Run(system, {.gate = gate}, ProbeWay::None);
  Probe probe = Probe::Tool;
  if (const Step* read = FindStep(now.steps, StepKind::Read)) {
    now.way = ModelFound(read->text) ? ProbeWay::ModelAtFirstRead : ProbeWay::ModelNever;
  } else if (FindStep(now.steps, StepKind::Call) != nullptr) {
    probe = Probe::Driver;
    now.way = ProbeWay::DriverAtOnce;
  } else {
    return {now};
  }
  std::vector<Branch> branches;
  for (const ProbeAnswers& answers : kProbeAnswers) {
    if (answers.probe != probe || !answers.branch) continue;
    branches.push_back(
        *answers.branch == now.way ? now : Run(system, Assumed(gate, answers), *answers.branch));
  }
  return branches;
}

}  // namespace

std::vector<Branch> RunBranches(const DrySystem& system, bool elevated) {
  if (elevated) return ProbeBranches(system, GateAnswer::Real);
  // Not elevated, the gate answers as it does for this user, not as for the
  // launcher, which asks to run elevated.
  std::vector<Branch> branches = ProbeBranches(system, GateAnswer::Opens);
  branches.push_back(Run(system, {.gate = GateAnswer::Closed}, ProbeWay::None));
  return branches;
}

}  // namespace launcher::preview
