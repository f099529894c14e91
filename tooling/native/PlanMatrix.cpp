#include "tooling/native/PlanMatrix.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "inspect/WindowsEdition.h"
#include "launcher/ModelProbes.h"
#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "preview/BranchRuns.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"

namespace launcher::plans {
namespace {

using fake::FakePlatform;
using fake::Narrow;
using fake::SampleSystem;
using preview::AnswerAt;
using preview::ProbeAnswers;

// Ordered: the keys stay in the order they are written here.
using Json = nlohmann::ordered_json;

const std::string kVortanex = "SOFTWARE\\VORTANEX";

// The attempt (1 or 2) by which an answer is there; none: never.
std::optional<std::uint32_t> AttemptOf(AnswerAt at) {
  switch (at) {
    case AnswerAt::First: return 1;
    case AnswerAt::Second: return 2;
    case AnswerAt::Never: return std::nullopt;
  }
  return std::nullopt;
}

// What a driver function answers at each call, the last answer repeated:
// 0 until the attempt at which it succeeds.
std::vector<std::int32_t> Tries(AnswerAt at) {
  const std::optional<std::uint32_t> attempt = AttemptOf(at);
  if (!attempt) return {0};
  std::vector<std::int32_t> tries(*attempt - 1, 0);
  tries.push_back(1);
  return tries;
}

struct Start {
  std::string program;
  ShowMode mode;
  std::uint64_t time;
};

// A program started minimized is a board-model tool: from its start
// `recordingStart` on (never, if none) it records the model as it starts, so
// the read after that start's wait is the first to find it.
class RecordingPlatform : public FakePlatform {
 public:
  RecordingPlatform(std::optional<std::uint32_t> recordingStart, bool failFirstSetupStart)
      : recordingStart_(recordingStart), failFirstSetupStart_(failFirstSetupStart) {}

  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override {
    if (mode == ShowMode::Normal && std::exchange(failFirstSetupStart_, false)) {
      throw LauncherError(193, Narrow(commandLine) + " is not a valid Win32 application");
    }
    const std::uint32_t processId = FakePlatform::StartProgram(commandLine, mode);
    starts_.push_back({Narrow(commandLine), mode, Now()});
    if (mode == ShowMode::Minimized && recordingStart_ && ++toolStarts_ >= *recordingStart_) {
      SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
    }
    return processId;
  }

  const std::vector<Start>& Starts() const { return starts_; }

 private:
  std::optional<std::uint32_t> recordingStart_;
  bool failFirstSetupStart_;
  std::uint32_t toolStarts_ = 0;
  std::vector<Start> starts_;
};

void Arrange(FakePlatform& platform, const SampleSystem& system, int bits) {
  fake::Arrange(platform, system);
  if (bits == 64)
    platform.SetPath(fake::kSampleSystemRoot + L"\\SysWOW64", fake::PathState::Folder);
}

std::string LabelName(EditionLabel label) { return Narrow(LabelText(label)); }

struct Outcome {
  int exitCode;
  std::vector<Start> starts;
  bool usedDriver;
};

Outcome RunOnce(const SampleSystem& system, int bits, const ProbeAnswers& answers,
                bool failFirstSetupStart) {
  RecordingPlatform platform(AttemptOf(answers.model), failFirstSetupStart);
  Arrange(platform, system, bits);
  platform.Script("InitializeWinIo", Tries(answers.driver));
  platform.Script("GetSMBiosInfo", Tries(answers.board));
  const int exitCode = RunReportingErrors(platform, [&platform] {
    RunSequence(platform, platform);
    return 0;
  });
  return {exitCode, platform.Starts(), platform.Calls("InitializeWinIo") > 0};
}

// The successful start of the setup program, which ends a good run.
std::optional<Start> SetupStart(const Outcome& outcome) {
  if (outcome.exitCode != 0 || outcome.starts.empty()) return std::nullopt;
  const Start& last = outcome.starts.back();
  if (last.mode != ShowMode::Normal) return std::nullopt;
  return last;
}

// Each program and window mode the runs start, in the order of their first
// start, with the fewest and most starts in one run.
std::vector<ProgramStarts> TallyStarts(const std::vector<Outcome>& outcomes) {
  std::vector<ProgramStarts> tally;
  for (const Outcome& outcome : outcomes) {
    for (const Start& start : outcome.starts) {
      const auto same = [&start](const ProgramStarts& p) {
        return p.program == start.program && p.mode == start.mode;
      };
      if (std::none_of(tally.begin(), tally.end(), same)) {
        tally.push_back({start.program, start.mode, 0, 0});
      }
    }
  }
  for (ProgramStarts& program : tally) {
    std::vector<int> counts;
    counts.reserve(outcomes.size());
    for (const Outcome& outcome : outcomes) {
      counts.push_back(static_cast<int>(
          std::count_if(outcome.starts.begin(), outcome.starts.end(), [&program](const Start& s) {
            return s.program == program.program && s.mode == program.mode;
          })));
    }
    program.fewest = *std::min_element(counts.begin(), counts.end());
    program.most = *std::max_element(counts.begin(), counts.end());
  }
  return tally;
}

// The tool the probe starts minimized, or none for the driver probe.
std::optional<std::string> ProbeTool(const std::vector<Outcome>& outcomes,
                                     const std::string& where) {
  std::set<std::string> tools;
  bool usedDriver = false;
  for (const Outcome& outcome : outcomes) {
    usedDriver = usedDriver || outcome.usedDriver;
    for (const Start& start : outcome.starts) {
      if (start.mode == ShowMode::Minimized) tools.insert(start.program);
    }
  }
  if (tools.size() + (usedDriver ? 1 : 0) != 1) {
    throw std::logic_error(where + ": not exactly one probe, tool or driver");
  }
  return tools.empty() ? std::nullopt : std::optional(*tools.begin());
}

std::optional<std::uint64_t> WorstResumed(const SampleSystem& system, int bits,
                                          const std::string& where) {
  std::optional<std::uint64_t> worst;
  int fatal = 0;
  for (const ProbeAnswers& answers : preview::kProbeAnswers) {
    if (const auto setup = SetupStart(RunOnce(system, bits, answers, true))) {
      worst = std::max(worst.value_or(0), setup->time);
    } else {
      ++fatal;
    }
  }
  if (fatal > 0 && worst) {
    throw std::logic_error(where + ": whether a failed setup start is fatal depends on the probe");
  }
  return worst;
}

PlanRow BuildRow(const SampleSystem& system, int bits) {
  const std::string where = LabelName(system.label) + " " + std::to_string(bits) + "-bit";
  std::vector<Outcome> outcomes;
  std::set<std::string> setups;
  std::vector<std::uint64_t> times;
  for (const ProbeAnswers& answers : preview::kProbeAnswers) {
    const Outcome& outcome = outcomes.emplace_back(RunOnce(system, bits, answers, false));
    const auto setup = SetupStart(outcome);
    if (!setup) throw std::logic_error(where + ": a run did not end at a setup program");
    setups.insert(setup->program);
    times.push_back(setup->time);
  }
  if (setups.size() != 1) {
    throw std::logic_error(where + ": the setup program depends on the probe's answers");
  }
  return {system.label,
          bits,
          ProbeTool(outcomes, where),
          TallyStarts(outcomes),
          *setups.begin(),
          *std::min_element(times.begin(), times.end()),
          *std::max_element(times.begin(), times.end()),
          WorstResumed(system, bits, where)};
}

void CheckClassifier(const SampleSystem& system) {
  FakePlatform platform;
  Arrange(platform, system, 64);
  const EditionLabel named = GetWindowsEdition(platform, platform);
  if (named != system.label) {
    throw std::logic_error("the sample system for " + LabelName(system.label) + " is named " +
                           LabelName(named));
  }
}

const char* ModeName(ShowMode mode) { return mode == ShowMode::Normal ? "normal" : "minimized"; }

std::string Count(const ProgramStarts& starts) {
  std::string count = "x" + std::to_string(starts.fewest);
  if (starts.most != starts.fewest) count += "-" + std::to_string(starts.most);
  return count;
}

std::string ProbeText(const PlanRow& row) {
  return row.tool ? "tool " + *row.tool : std::string("driver (WinIo.dll)");
}

std::string StartsText(const PlanRow& row) {
  std::string text;
  for (const ProgramStarts& starts : row.starts) {
    if (!text.empty()) text += ", ";
    text += starts.program + " " + ModeName(starts.mode) + " " + Count(starts);
  }
  return text;
}

Json TextOrNull(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }

Json SystemJson(const SampleSystem& system) {
  return {{"label", LabelName(system.label)},
          {"platform_id", system.platformId},
          {"major", system.major},
          {"minor", system.minor},
          {"build_9x", system.build9x},
          {"product_type", TextOrNull(system.productType)},
          {"current_version", TextOrNull(system.currentVersion)},
          {"product_name", TextOrNull(system.productName)},
          {"build_number", TextOrNull(system.buildNumber)}};
}

Json RowJson(const PlanRow& row) {
  Json starts = Json::array();
  for (const ProgramStarts& each : row.starts) {
    starts.push_back({{"program", each.program},
                      {"mode", ModeName(each.mode)},
                      {"show", static_cast<int>(each.mode)},
                      {"fewest", each.fewest},
                      {"most", each.most}});
  }
  return {{"label", LabelName(row.label)},
          {"bits", row.bits},
          {"probe", row.tool ? "tool" : "driver"},
          {"tool", row.tool ? Json(*row.tool) : Json(nullptr)},
          {"starts", std::move(starts)},
          {"setup", row.setupProgram},
          {"best_ms", row.bestMs},
          {"worst_ms", row.worstMs},
          {"worst_resumed_ms", row.worstResumedMs ? Json(*row.worstResumedMs) : Json(nullptr)}};
}

}  // namespace

std::vector<PlanRow> BuildPlanMatrix() {
  std::vector<PlanRow> rows;
  for (const SampleSystem& system : fake::SampleSystems()) {
    CheckClassifier(system);
    for (const int bits : {64, 32}) rows.push_back(BuildRow(system, bits));
  }
  return rows;
}

std::string FormatText(const std::vector<PlanRow>& rows) {
  const std::vector<std::string> header = {"label", "bits", "probe", "programs started",
                                           "setup", "best", "worst", "resumed"};
  std::vector<std::vector<std::string>> table = {header};
  for (const PlanRow& row : rows) {
    table.push_back({LabelName(row.label), std::to_string(row.bits), ProbeText(row),
                     StartsText(row), row.setupProgram, std::to_string(row.bestMs),
                     std::to_string(row.worstMs),
                     row.worstResumedMs ? std::to_string(*row.worstResumedMs) : "fatal"});
  }
  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& line : table) {
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }

  std::string text =
      "Launch plans, from the launcher's run sequence on the fake platform in virtual time.\n"
      "bits 64: SysWOW64 is a folder; 32: there is none (the failed test spends the resume "
      "point).\n"
      "programs started: window mode and how many starts, over every answer of the probe.\n"
      "best, worst: ms from the launcher's start to the setup program's start.\n"
      "resumed: the worst again when the setup program's first start fails and the plan runs "
      "once more.\n\n";
  for (const auto& line : table) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The times are right-aligned.
      const std::string pad(widths[i] - line[i].size(), ' ');
      out += i >= 5 ? pad + line[i] : line[i] + pad;
      if (i + 1 < line.size()) out += "  ";
    }
    text += out.substr(0, out.find_last_not_of(' ') + 1) + "\n";
  }
  return text;
}

std::string FormatJson(const std::vector<PlanRow>& rows) {
  Json plans = Json::array();
  for (const PlanRow& row : rows) plans.push_back(RowJson(row));
  Json waits = Json::array();
  for (std::uint32_t attempt = 1; attempt <= kProbeAttempts; ++attempt) {
    waits.push_back(WaitAfterAttempt(attempt));
  }
  Json systems = Json::array();
  for (const SampleSystem& system : fake::SampleSystems()) systems.push_back(SystemJson(system));
  const Json json = {{"rows", std::move(plans)},
                     {"wait_after_attempt_ms", std::move(waits)},
                     {"systems", std::move(systems)}};
  return json.dump() + "\n";
}

}  // namespace launcher::plans
