/*
 * Checks the dry run against the launcher's own sequence: the same arranged fake PC is run once
 * through RunSequence on a fake platform and once through Predict, and the two timelines, messages
 * and exit codes have to agree. The dry run's steps are first rewritten as the fake platform's
 * events, since the two logs differ in form. Further tests check which branches come out, in which
 * order, and when each starts the setup program. Each case builds its own fakes, so nothing
 * carries over to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/FatalErrorText.h"
#include "platform/ProgramStart.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/SampleSystems.h"
#include "preview/DrySystemFake.h"
#include "preview/Prediction.h"
#include "preview/Utf8.h"

namespace launcher {
namespace fake {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in Event's own namespace.
// A failed comparison then prints entries such as 1000 start Kestrin_64.exe normal.
void PrintTo(const Event& event, std::ostream* os) { *os << event.time << " " << event.what; }
}  // namespace fake

namespace preview {
namespace {

using fake::Event;
using fake::FakePlatform;
using fake::PathState;

const std::string kVortanex = "SOFTWARE\\VORTANEX";
const std::wstring kSysWow64 = L"C:\\Windows\\SysWOW64";

using Arrange = std::function<void(FakePlatform&)>;

// The fake launcher's platform, keeping the error its message box showed.
class LauncherPlatform final : public FakePlatform {
 public:
  // The base class still records the event for the timeline; shown keeps the whole error, from
  // which the message is rebuilt for the comparison.
  void ShowFatalError(const LauncherError& error) override {
    FakePlatform::ShowFatalError(error);
    shown.emplace(error);
  }
  std::optional<LauncherError> shown;
};

// One PC to compare on. Both arrange and refused are applied to the fake launcher and to the dry
// run, so the two have to fail alike.
struct Case {
  const char* name;
  Arrange arrange;
  std::vector<Refused> refused;  // programs Windows would not start
  // Expected of both the launcher's run and the first branch.
  int exitCode;
  // Resume steps expected in the first branch; the launcher's timeline isn't asked for them.
  int resumes;
};

bool IsWinIoFunction(const std::wstring& name) {
  return name == L"IsAccessToNTServiceAllowed" || name == L"InitializeWinIo" ||
         name == L"GetSMBiosInfo" || name == L"ShutdownWinIo";
}

// The dry run's steps as the fake launcher's timeline writes them: a call
// or start is logged before it fails.
std::vector<Event> AsLauncherEvents(const std::vector<Step>& steps) {
  std::vector<Event> events;
  for (const Step& step : steps) {
    switch (step.kind) {
      case StepKind::Gate: events.push_back({step.ms, "IsAccessToNTServiceAllowed"}); break;
      case StepKind::Call: events.push_back({step.ms, fake::Narrow(step.name)}); break;
      case StepKind::Failed:
        // Only a failed WinIo.dll function needs an event here. A refused start already has one
        // from its Start step, and a second would break the comparison.
        if (IsWinIoFunction(step.name)) events.push_back({step.ms, fake::Narrow(step.name)});
        break;
      case StepKind::Start:
        events.push_back(
            {step.ms, "start " + fake::Narrow(step.name) +
                          (step.mode == ShowMode::Minimized ? " minimized" : " normal")});
        break;
      case StepKind::Fatal: events.push_back({step.ms, "fatal " + step.description}); break;
      // Waits, reads and the like have no event of their own; a wait still shows in the times of
      // the events after it.
      default: break;
    }
  }
  return events;
}

int RunLauncher(LauncherPlatform& launcher, const Case& c) {
  c.arrange(launcher);
  for (const Refused& program : c.refused) {
    // The handler throws when the program is started, so the fake launcher meets the error that
    // the dry run raises from its judgement.
    launcher.OnStart(program.program, [program](FakePlatform&) {
      throw StartFailure(program.error, fake::Narrow(program.program));
    });
  }
  return RunReportingErrors(launcher, [&launcher] {
    RunSequence(launcher);
    return 0;
  });
}

void ExpectTheSameMessage(const std::optional<Step>& predicted,
                          const std::optional<LauncherError>& shown) {
  // A failed ASSERT leaves this function, so below here predicted holds a value wherever shown
  // does.
  ASSERT_EQ(predicted.has_value(), shown.has_value());
  if (!shown) return;
  EXPECT_EQ(predicted->number, shown->Number());
  EXPECT_EQ(predicted->message,
            FatalErrorText(FromUtf8(shown->Description()), shown->Number(),
                           DescribeForTests(shown->Number()), FromUtf8(shown->Subject())));
}

// Nothing done for real: only the gate was asked, nothing slept or started.
void ExpectOnlyReads(const FakePlatform& reads) {
  for (const Event& event : reads.Timeline()) {
    EXPECT_EQ(event.what, "IsAccessToNTServiceAllowed");
  }
  // The dry run's waits move only the log's clock; a Sleep passed through to the fake would move
  // this one.
  EXPECT_EQ(reads.Now(), 0U);
  for (const char* function : {"InitializeWinIo", "GetSMBiosInfo", "ShutdownWinIo"}) {
    EXPECT_EQ(reads.Calls(function), 0) << function;
  }
  EXPECT_EQ(reads.OpenKeyCount(), 0);
}

void ExpectResumesAndExit(const Branch& branch, const Case& c) {
  EXPECT_EQ(std::count_if(branch.steps.begin(), branch.steps.end(),
                          [](const Step& s) { return s.kind == StepKind::Resume; }),
            c.resumes);
  EXPECT_EQ(branch.exitCode, c.exitCode);
  // The Exit step has to come last and carry the same code as the branch itself.
  ASSERT_EQ(branch.steps.back().kind, StepKind::Exit);
  EXPECT_EQ(branch.steps.back().result, c.exitCode);
}

void ExpectSameAsTheLauncher(const Case& c) {
  SCOPED_TRACE(c.name);
  LauncherPlatform launcher;
  EXPECT_EQ(RunLauncher(launcher, c), c.exitCode);

  FakeDrySystem dry(c.refused);
  c.arrange(dry.reads);
  const std::vector<Branch> branches = Predict(dry.system, L"WIN", false);
  ASSERT_FALSE(branches.empty());
  // The fake launcher runs only one way, so only the first branch is compared with it.
  const Branch& first = branches.front();
  EXPECT_EQ(AsLauncherEvents(first.steps), launcher.Timeline());
  ExpectResumesAndExit(first, c);
  ExpectTheSameMessage(first.fatal, launcher.shown);
  ExpectOnlyReads(dry.reads);
}

// With SysWOW64 present as a folder the run starts Kestrin_64.exe; the case without it refuses
// Kestrin_32.exe instead.
void Windows10With64Bits(FakePlatform& p) {
  fake::Windows10(p);
  p.SetPath(kSysWow64, PathState::Folder);
  p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
}

TEST(DryRun, TakesTheLaunchersVeryStepsRetriesAndResumes) {
  // Each row ends with the exit code and the number of resumes. A failure past the resume point is
  // met twice, hence one resume and then exit code 1; a failure before that point, or a closed
  // gate, gives none.
  const Case cases[] = {
      {"a typical run", Windows10With64Bits, {}, 0, 0},
      {"setup program missing: the plan twice, then fatal",
       Windows10With64Bits,
       {{L"Kestrin_64.exe", 2}},
       1,
       1},
      {"tool missing on Windows 11 with SysWOW64: tried twice",
       [](FakePlatform& p) {
         fake::Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
       },
       {{L"res\\Drassil.exe", 2}},
       1,
       1},
      {"setup program that is text, without SysWOW64: the resume point spent on the bitness test",
       fake::Windows10,
       {{L"Kestrin_32.exe", 193}},
       1,
       1},
      {"setup program a folder", Windows10With64Bits, {{L"Kestrin_64.exe", 5}}, 1, 1},
      {"WinIo.dll without GetSMBiosInfo: no shutdown, twice",
       [](FakePlatform& p) {
         fake::Windows10(p);
         // A plain file of that name: the path exists but is no folder.
         p.SetPath(kSysWow64, PathState::File);
         p.RemoveFunction("GetSMBiosInfo");
       },
       {},
       1,
       1},
      {"a closed gate ends silently",
       [](FakePlatform& p) {
         fake::Windows11(p);
         // Not zero, yet the case expects a silent end with exit code 0: the gate's answer isn't a
         // plain test for nonzero.
         p.Script("IsAccessToNTServiceAllowed", {0x10000});
       },
       {},
       0,
       0},
      {"Ostrel.dll missing: fatal before the resume point",
       [](FakePlatform& p) {
         fake::Windows11(p);
         p.RemoveLibrary("Ostrel.dll");
       },
       {},
       1,
       0},
      {"WinIo.dll missing: fatal at the gate",
       [](FakePlatform& p) {
         fake::Windows11(p);
         p.RemoveLibrary("WinIo.dll");
       },
       {},
       1,
       0},
  };
  for (const Case& c : cases) ExpectSameAsTheLauncher(c);
}

struct BranchCase {
  const char* name;
  Arrange arrange;
  // In the order Predict returns them, which is part of what is checked.
  std::vector<std::string> names;
  std::vector<std::uint64_t> setupAt;  // each branch's setup start, in ms
};

TEST(DryRun, BranchesWhereTheRunDependsOnWhatHappensMeanwhile) {
  // The times show what waiting costs: a model that never comes moves the setup program's start
  // from 1000 to 3000 ms, a driver that never comes up moves it from 0 to 3000 ms.
  const BranchCase cases[] = {
      {"no model yet: the tool never records it first",
       [](FakePlatform& p) {
         fake::Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
       },
       {"model-never", "model-at-first-read"},
       {3000, 1000}},
      {"a model recorded: the first read finds it first",
       Windows10With64Bits,
       {"model-at-first-read", "model-never"},
       {1000, 3000}},
      {"the driver probe: at once first",
       fake::Windows10,
       {"driver-at-once", "driver-never"},
       {0, 3000}},
      {"a closed gate: one way",
       [](FakePlatform& p) {
         fake::Windows10(p);
         p.Script("IsAccessToNTServiceAllowed", {0});
       },
       {"only"},
       {}},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrySystem dry;
    c.arrange(dry.reads);
    // The expected first name also sets Predict's last argument: only the case that lists
    // model-at-first-read first passes true.
    const bool modelNow = c.names.front() == "model-at-first-read";
    const std::vector<Branch> branches = Predict(dry.system, L"WIN", modelNow);
    std::vector<std::string> names;
    std::vector<std::uint64_t> setupAt;
    for (const Branch& branch : branches) {
      names.push_back(branch.name);
      for (const Step& step : branch.steps) {
        // Minimized starts are left out. A branch without a normal start adds no time, so the
        // closed gate gives one name and an empty setupAt.
        if (step.kind == StepKind::Start && step.mode == ShowMode::Normal)
          setupAt.push_back(step.ms);
      }
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(setupAt, c.setupAt);
  }
}

TEST(DryRun, AssumedModelIsWhatTheReadFinds) {
  FakeDrySystem dry;
  fake::Windows11(dry.reads);
  const std::vector<Branch> branches = Predict(dry.system, L"WIN11", false);
  // Has to hold before branches[1] is read below; that is the branch that assumes the model
  // recorded.
  ASSERT_EQ(branches.size(), 2U);
  std::vector<std::wstring> reads;
  for (const Step& step : branches[1].steps) {
    if (step.kind == StepKind::Read) reads.push_back(step.text);
  }
  // Exactly one read: the assumed model is there at the first try, so no later read follows.
  EXPECT_EQ(reads, std::vector<std::wstring>{std::wstring(kAssumedModel)});
}

}  // namespace
}  // namespace preview
}  // namespace launcher
