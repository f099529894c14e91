#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "preview/BranchRuns.h"
#include "preview/Facts.h"
#include "preview/JsonReport.h"
#include "preview/RecordedSystem.h"
#include "preview/Utf8.h"
#include "preview/Words.h"
#include "tests/doubles/DrySystemFake.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"

namespace launcher::preview {
namespace {

using fake::FakePlatform;
using fake::PathState;

struct BranchCase {
  const char* name;
  Arrange arrange;
  bool elevated;
  std::vector<std::string> names;
  std::vector<std::uint64_t> setupAt;  // each branch's setup start, in ms
  std::vector<int> exitCodes;
};

// Each branch's name, its setup program's starts and its exit code.
struct Outline {
  std::vector<std::string> names;
  std::vector<std::uint64_t> setupAt;
  std::vector<int> exitCodes;
};

Outline OutlineOf(const std::vector<Branch>& branches) {
  Outline outline;
  for (const Branch& branch : branches) {
    outline.names.push_back(BranchName(branch));
    outline.exitCodes.push_back(branch.exitCode);
    for (const Step& step : branch.steps) {
      if (step.kind == StepKind::Start && step.mode == ShowMode::Normal) {
        outline.setupAt.push_back(step.ms);
      }
    }
  }
  return outline;
}

TEST(DryRun, BranchesWhereTheRunDependsOnWhatHappensMeanwhileOrOnElevation) {
  const Arrange closedGate = [](FakePlatform& p) {
    Windows10With64Bits(p);
    p.Script("IsAccessToNTServiceAllowed", {0});
  };
  const BranchCase cases[] = {
      {"no model yet: a working tool's run first all the same",
       [](FakePlatform& p) {
         fake::Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
       },
       true,
       {"model-at-first-read", "model-never"},
       {1000, 3000},
       {0, 0}},
      {"a model recorded: the first read finds it first",
       Windows10With64Bits,
       true,
       {"model-at-first-read", "model-never"},
       {1000, 3000},
       {0, 0}},
      {"the driver probe: at once first, then no board, then never",
       fake::Windows10,
       true,
       {"driver-at-once", "driver-no-board", "driver-never"},
       {0, 3000, 3000},
       {0, 0, 0}},
      {"a closed gate, elevated: one way", closedGate, true, {"only"}, {}, {0}},
      {"a closed gate, not elevated: the gate opens first and the plan goes on",
       closedGate,
       false,
       {"gate-opens/model-at-first-read", "gate-opens/model-never", "gate-closed"},
       {1000, 3000},
       {0, 0, 0}},
      {"the driver probe, not elevated: each of its ways after the opened gate",
       [](FakePlatform& p) {
         fake::Windows10(p);
         p.Script("IsAccessToNTServiceAllowed", {0});
       },
       false,
       {"gate-opens/driver-at-once", "gate-opens/driver-no-board", "gate-opens/driver-never",
        "gate-closed"},
       {0, 3000, 3000},
       {0, 0, 0, 0}},
      {"not elevated, Ostrel.dll missing: the opened gate's run ends before any probe",
       [](FakePlatform& p) {
         fake::Windows10(p);
         p.Script("IsAccessToNTServiceAllowed", {0});
         p.RemoveLibrary("Ostrel.dll");
       },
       false,
       {"gate-opens", "gate-closed"},
       {},
       {1, 0}},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrySystem dry;
    c.arrange(dry.reads);
    RecordedSystem recorded(dry.system);
    const Outline outline = OutlineOf(RunBranches(recorded.system, c.elevated));
    EXPECT_EQ(outline.names, c.names);
    EXPECT_EQ(outline.setupAt, c.setupAt);
    EXPECT_EQ(outline.exitCodes, c.exitCodes);
  }
}

// The ways the preview and the plan matrix share: each branch is the way of
// exactly one, whose answers come at once or never; no way is there twice.
TEST(DryRun, EveryProbeWayIsOneWayOfTheProbesAnswers) {
  const auto answersOf = [](const ProbeAnswers& way) {
    return way.probe == Probe::Tool ? std::vector<AnswerAt>{way.model}
                                    : std::vector<AnswerAt>{way.driver, way.board};
  };
  std::map<ProbeWay, int> branches;
  std::set<std::pair<Probe, std::vector<AnswerAt>>> seen;
  for (const ProbeAnswers& way : kProbeAnswers) {
    const std::vector<AnswerAt> answers = answersOf(way);
    EXPECT_TRUE(seen.insert({way.probe, answers}).second) << "a way twice";
    if (way.branch) ++branches[*way.branch];
    EXPECT_EQ(way.branch.has_value(), std::ranges::count(answers, AnswerAt::Second) == 0);
  }
  EXPECT_EQ(branches, (std::map<ProbeWay, int>{{ProbeWay::ModelAtFirstRead, 1},
                                               {ProbeWay::ModelNever, 1},
                                               {ProbeWay::DriverAtOnce, 1},
                                               {ProbeWay::DriverNoBoard, 1},
                                               {ProbeWay::DriverNever, 1}}));
}

TEST(DryRun, NotElevatedTheOpenedGatesBranchEndsAsTheElevatedLauncher) {
  // Kestrin_64.exe missing: the elevated launcher shows error 2 and exits 1,
  // though the gate is closed to the preview.
  FakeDrySystem dry({{L"Kestrin_64.exe", 2}});
  Windows10With64Bits(dry.reads);
  dry.reads.Script("IsAccessToNTServiceAllowed", {0});
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, false);
  ASSERT_EQ(preview.branches.size(), 3U);
  const Branch& opened = preview.branches.front();
  ASSERT_TRUE(opened.fatal.has_value());
  EXPECT_EQ(opened.fatal->number, 2U);
  EXPECT_EQ(opened.exitCode, 1);
  EXPECT_EQ(BranchName(preview.branches.back()), "gate-closed");
  EXPECT_EQ(preview.branches.back().exitCode, 0);
  EXPECT_TRUE(preview.branches.back().gateClosed);
}

// A step as the run took it; an assumed gate's answer aside.
std::wstring Taken(const Step& step) {
  return std::to_wstring(step.ms) + L" " +
         FromUtf8(StepText(step.kind == StepKind::Gate
                               ? Step{.kind = StepKind::Gate, .result = step.result}
                               : step));
}

TEST(DryRun, NotElevatedTheFirstBranchIsTheElevatedRunStepForStep) {
  const std::pair<const char*, Arrange> systems[] = {
      {"the tool probe", Windows10With64Bits},
      {"the tool probe, no model yet", Windows11WithoutModel},
      {"the driver probe", fake::Windows10},
      {"Ostrel.dll missing", Windows10WithoutOstrel},
  };
  for (const auto& [name, arrange] : systems) {
    SCOPED_TRACE(name);
    std::vector<std::vector<std::wstring>> firsts;
    for (const bool elevated : {true, false}) {
      FakeDrySystem dry;
      arrange(dry.reads);
      RecordedSystem recorded(dry.system);
      const std::vector<Branch> branches = RunBranches(recorded.system, elevated);
      std::vector<std::wstring> steps;
      for (const Step& step : branches.front().steps) steps.push_back(Taken(step));
      firsts.push_back(steps);
    }
    EXPECT_EQ(firsts[1], firsts[0]);
  }
}

struct TitleCase {
  const char* name;
  Arrange arrange;
  std::vector<std::string> titles;
  std::string closedGateStep;  // the gate-closed branch's gate step; empty: none
};

TEST(DryRun, NotElevatedTitlesSayWhatEachBranchAssumesAndNoMore) {
  const TitleCase cases[] = {
      {"the gate opens for you too",
       Windows10With64Bits,
       {"the gate opens, as it does elevated and for you, and the tool records the model before "
        "the first read",
        "the gate opens, as it does elevated and for you, and the tool never records the model",
        "the gate stays closed (for you it opens)"},
       "privilege gate: assumed closed (for you it opens: 1)"},
      {"the gate stays closed for you",
       [](FakePlatform& p) {
         Windows10With64Bits(p);
         p.Script("IsAccessToNTServiceAllowed", {0x10000});
       },
       {"the gate opens, as it does elevated, and the tool records the model before the first "
        "read",
        "the gate opens, as it does elevated, and the tool never records the model",
        "the gate stays closed, as it does for you"},
       "privilege gate: assumed closed, as it answers here"},
      {"WinIo.dll missing: both end in 126, neither opened nor closed",
       [](FakePlatform& p) {
         Windows10With64Bits(p);
         p.RemoveLibrary("WinIo.dll");
       },
       {"the gate would open elevated, but asking it fails first (error 126)",
        "the gate would stay closed, but asking it fails first (error 126)"},
       ""},
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrySystem dry;
    c.arrange(dry.reads);
    const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, false);
    std::vector<std::string> titles;
    for (const Branch& branch : preview.branches) titles.push_back(BranchTitle(branch));
    EXPECT_EQ(titles, c.titles);
    const Step* gate = FindStep(preview.branches.back().steps, StepKind::Gate);
    EXPECT_EQ(gate != nullptr ? StepText(*gate) : "", c.closedGateStep);
  }
}

TEST(DryRun, AssumedModelIsWhatTheReadFinds) {
  FakeDrySystem dry;
  fake::Windows11(dry.reads);
  RecordedSystem recorded(dry.system);
  const std::vector<Branch> branches = RunBranches(recorded.system, true);
  ASSERT_EQ(branches.size(), 2U);
  std::vector<std::wstring> reads;
  for (const Step& step : branches[0].steps) {
    if (step.kind == StepKind::Read) reads.push_back(step.text);
  }
  EXPECT_EQ(reads, std::vector<std::wstring>{std::wstring(kAssumedModel)});
}

}  // namespace
}  // namespace launcher::preview
