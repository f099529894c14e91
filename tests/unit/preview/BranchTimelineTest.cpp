// A branch of the prediction as the timeline's model (preview/HtmlReport.h):
// each step in its lane, of its kind, with its label, and the probe's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "preview/Facts.h"
#include "preview/HtmlReport.h"
#include "preview/Utf8.h"
#include "preview/Words.h"
#include "tests/doubles/DrySystemFake.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"

namespace launcher::preview {
namespace {

using fake::FakePlatform;
using fake::PathState;

// "ms lane kind label" a mark, "ms wait N" a wait.
std::vector<std::string> Drawn(const TimelineModel& timeline) {
  std::vector<std::string> out;
  for (const TimelineMark& m : timeline.marks) {
    out.push_back(std::to_string(static_cast<long>(m.ms)) + " " + m.lane + " " + m.kind + " " +
                  m.label);
  }
  for (const TimelineWait& w : timeline.waits) {
    out.push_back(std::to_string(static_cast<long>(w.startMs)) + " wait " +
                  std::to_string(w.waitMs));
  }
  return out;
}

void Win11(FakePlatform& platform) {
  fake::Windows11(platform);
  platform.SetPath(kSysWow64, PathState::Folder);
}

TEST(BranchTimeline, PutsEachStepInItsLaneOfItsKind) {
  struct Case {
    const char* name;
    Arrange arrange;
    std::vector<Refused> refused;
    std::string branch;
    std::vector<std::string> drawn;
  };
  const std::vector<Case> cases = {
      {"the driver finds no board: every call and both waits",
       fake::Windows10,
       {},
       "driver-no-board",
       {"0 launcher gate gate", "0 launcher restart failed", "0 launcher probe resume",
        "0 launcher edition WIN10", "0 launcher edition 32-bit", "0 winio probe InitializeWinIo",
        "0 winio call GetSMBiosInfo", "1000 winio call GetSMBiosInfo",
        "3000 winio call ShutdownWinIo", "3000 setup setup Kestrin_32.exe",
        "3000 launcher exit exit", "0 wait 1000", "1000 wait 2000"}},
      {"the driver never comes up: each InitializeWinIo a probe",
       fake::Windows10,
       {},
       "driver-never",
       {"0 launcher gate gate", "0 launcher restart failed", "0 launcher probe resume",
        "0 launcher edition WIN10", "0 launcher edition 32-bit", "0 winio probe InitializeWinIo",
        "1000 winio probe InitializeWinIo", "3000 setup setup Kestrin_32.exe",
        "3000 launcher exit exit", "0 wait 1000", "1000 wait 2000"}},
      {"the tool never records: started again after an empty read",
       Win11,
       {},
       "model-never",
       {"0 launcher gate gate", "0 launcher edition WIN11", "0 launcher edition 64-bit",
        "0 tool probe res\\Drassil.exe", "1000 launcher read read",
        "1000 tool restart res\\Drassil.exe", "3000 launcher read read",
        "3000 setup setup Kestrin_64.exe", "3000 launcher exit exit", "0 wait 1000",
        "1000 wait 2000"}},
      {"after the resume the tool's start is a probe again, then the box",
       Win11,
       {{L"Kestrin_64.exe", 2}},
       "model-never",
       {"0 launcher gate gate",
        "0 launcher edition WIN11",
        "0 launcher edition 64-bit",
        "0 tool probe res\\Drassil.exe",
        "1000 launcher read read",
        "1000 tool restart res\\Drassil.exe",
        "3000 launcher read read",
        "3000 setup setup Kestrin_64.exe",
        "3000 launcher restart failed",
        "3000 launcher probe resume",
        "3000 tool probe res\\Drassil.exe",
        "4000 launcher read read",
        "4000 tool restart res\\Drassil.exe",
        "6000 launcher read read",
        "6000 setup setup Kestrin_64.exe",
        "6000 launcher restart failed",
        "6000 box box message box",
        "6000 launcher exit exit",
        "0 wait 1000",
        "1000 wait 2000",
        "3000 wait 1000",
        "4000 wait 2000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrySystem dry(c.refused);
    c.arrange(dry.reads);
    const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true);
    const auto branch = std::find_if(preview.branches.begin(), preview.branches.end(),
                                     [&](const Branch& b) { return BranchName(b) == c.branch; });
    ASSERT_NE(branch, preview.branches.end());
    EXPECT_EQ(Drawn(BranchTimeline(*branch)), c.drawn);
  }
}

void ExpectVirtualAxis(const TimelineModel& timeline) {
  EXPECT_EQ(timeline.axis.originMs, 0);
  EXPECT_EQ(timeline.axis.originText, "the launcher's start");
  EXPECT_EQ(timeline.axis.caption, "ms after the launcher's start (virtual time)");
  EXPECT_EQ(timeline.source, "") << "as LauncherPreview.exe's page has always drawn it";
  EXPECT_EQ(timeline.width, 1000);
  EXPECT_TRUE(timeline.spans.empty());
}

TEST(BranchTimeline, TellsEachStepInTheLaunchersWordsOnItsVirtualAxis) {
  FakeDrySystem dry({{L"Kestrin_64.exe", 2}});
  Win11(dry.reads);
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true);
  const Branch& branch = preview.branches.front();
  const TimelineModel timeline = BranchTimeline(branch);
  ExpectVirtualAxis(timeline);
  // Each mark's detail is its step's words; the box's, its whole message.
  std::vector<std::string> words;
  for (const Step& step : branch.steps) {
    if (step.kind == StepKind::Fatal) words.push_back(ToUtf8(step.message));
    if (step.kind != StepKind::Wait && step.kind != StepKind::Fatal) {
      words.push_back(StepText(step));
    }
  }
  std::vector<std::string> details;
  for (const TimelineMark& mark : timeline.marks) details.push_back(mark.detail);
  EXPECT_EQ(details, words);
  EXPECT_NE(details.end(), std::find(details.begin(), details.end(),
                                     "Kestrin_64.exe could not be started.\n\nWindows error 2: "
                                     "The system cannot find the file specified."));
  EXPECT_TRUE(std::none_of(timeline.marks.begin(), timeline.marks.end(), [](const TimelineMark& m) {
    return m.placed;
  })) << "a dry run's every step is its own";
  EXPECT_TRUE(std::all_of(timeline.waits.begin(), timeline.waits.end(), [](const TimelineWait& w) {
    return !w.spanMs;
  })) << "virtual time: a wait takes what it says";
}

}  // namespace
}  // namespace launcher::preview
