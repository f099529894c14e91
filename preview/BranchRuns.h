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

#include <array>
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

enum class Probe { Tool, Driver };

// When one of the probe's answers first comes: by its first attempt, by its
// second, or never.
enum class AnswerAt { First, Second, Never };

// One way the probe's answers can go: for the tool probe, the read of
// MBModel that first finds the model; for the driver probe, the attempt at
// InitializeWinIo that brings the driver up, then the attempt at
// GetSMBiosInfo that finds the board in the firmware's table. The other
// probe's answers come at once.
struct ProbeAnswers {
  Probe probe;
  AnswerAt model;
  AnswerAt driver;
  AnswerAt board;
  // The preview's branch of this way. None for an answer at the second
  // attempt: its run lies between the first attempt's and never's, which
  // are shown.
  std::optional<ProbeWay> branch;
};

// Every way the probe's answers can go, each probe's working way first:
// the preview's branches and every run of the plan matrix
// (tooling/native/PlanMatrix.h) come from here.
inline constexpr std::array<ProbeAnswers, 10> kProbeAnswers{{
    {Probe::Tool, AnswerAt::First, AnswerAt::First, AnswerAt::First, ProbeWay::ModelAtFirstRead},
    {Probe::Tool, AnswerAt::Second, AnswerAt::First, AnswerAt::First, std::nullopt},
    {Probe::Tool, AnswerAt::Never, AnswerAt::First, AnswerAt::First, ProbeWay::ModelNever},
    {Probe::Driver, AnswerAt::First, AnswerAt::First, AnswerAt::First, ProbeWay::DriverAtOnce},
    {Probe::Driver, AnswerAt::First, AnswerAt::First, AnswerAt::Second, std::nullopt},
    {Probe::Driver, AnswerAt::First, AnswerAt::First, AnswerAt::Never, ProbeWay::DriverNoBoard},
    {Probe::Driver, AnswerAt::First, AnswerAt::Second, AnswerAt::First, std::nullopt},
    {Probe::Driver, AnswerAt::First, AnswerAt::Second, AnswerAt::Second, std::nullopt},
    {Probe::Driver, AnswerAt::First, AnswerAt::Second, AnswerAt::Never, std::nullopt},
    // Never up, so never asked for the board.
    {Probe::Driver, AnswerAt::First, AnswerAt::Never, AnswerAt::Never, ProbeWay::DriverNever},
}};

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
