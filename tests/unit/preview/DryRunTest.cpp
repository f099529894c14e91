#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/FileList.h"
#include "launcher/FileListCheck.h"
#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/FatalErrorText.h"
#include "platform/ProgramStart.h"
#include "preview/BranchRuns.h"
#include "preview/Facts.h"
#include "preview/JsonReport.h"
#include "preview/RecordedSystem.h"
#include "preview/TextReport.h"
#include "preview/Utf8.h"
#include "preview/Words.h"
#include "tests/doubles/DrySystemFake.h"
#include "tests/doubles/FakeDiscFiles.h"
#include "tests/doubles/FakeHashing.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"

namespace launcher {
namespace fake {
void PrintTo(const Event& event, std::ostream* os) { *os << event.time << " " << event.what; }
}  // namespace fake

namespace preview {
namespace {

using fake::Event;
using fake::FakePlatform;
using fake::PathState;

// The fake launcher's platform, keeping the error its message box showed.
class LauncherPlatform final : public FakePlatform {
 public:
  void ShowFatalError(const LauncherError& error) override {
    FakePlatform::ShowFatalError(error);
    shown.emplace(error);
  }
  std::optional<LauncherError> shown;
};

struct Case {
  const char* name;
  Arrange arrange;
  std::vector<Refused> refused;  // programs Windows would not start
  int exitCode;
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
        // The file list's check fails before the call reaches the library.
        if (IsWinIoFunction(step.name) && step.number != kErrorInvalidImageHash &&
            step.number != kErrorInvalidData) {
          events.push_back({step.ms, fake::Narrow(step.name)});
        }
        break;
      case StepKind::Start:
        events.push_back(
            {step.ms, "start " + fake::Narrow(step.name) +
                          (step.mode == ShowMode::Minimized ? " minimized" : " normal")});
        break;
      case StepKind::Fatal: events.push_back({step.ms, "fatal " + step.description}); break;
      default: break;
    }
  }
  return events;
}

int RunLauncher(LauncherPlatform& launcher, const Case& c) {
  c.arrange(launcher);
  for (const Refused& program : c.refused) {
    launcher.OnStart(program.program, [program](FakePlatform&) {
      throw StartFailure(program.error, fake::Narrow(program.program));
    });
  }
  return RunReportingErrors(launcher, [&launcher] {
    RunSequence(launcher, launcher);
    return 0;
  });
}

void ExpectTheSameMessage(const std::optional<Step>& predicted,
                          const std::optional<LauncherError>& shown) {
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
  ASSERT_EQ(branch.steps.back().kind, StepKind::Exit);
  EXPECT_EQ(branch.steps.back().result, c.exitCode);
}

void ExpectSameAsTheLauncher(const Case& c) {
  SCOPED_TRACE(c.name);
  LauncherPlatform launcher;
  EXPECT_EQ(RunLauncher(launcher, c), c.exitCode);

  FakeDrySystem dry(c.refused);
  c.arrange(dry.reads);
  RecordedSystem recorded(dry.system);
  const std::vector<Branch> branches = RunBranches(recorded.system, true);
  ASSERT_FALSE(branches.empty());
  const Branch& first = branches.front();
  EXPECT_EQ(AsLauncherEvents(first.steps), launcher.Timeline());
  ExpectResumesAndExit(first, c);
  ExpectTheSameMessage(first.fatal, launcher.shown);
  ExpectOnlyReads(dry.reads);
}

TEST(DryRun, TakesTheLaunchersVeryStepsRetriesAndResumes) {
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
         p.SetPath(kSysWow64, PathState::File);
         p.RemoveFunction("GetSMBiosInfo");
       },
       {},
       1,
       1},
      {"a closed gate ends silently",
       [](FakePlatform& p) {
         fake::Windows11(p);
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

struct DriverCase {
  const char* branch;
  std::vector<std::int32_t> initialize;  // what the launcher's driver answers
  std::vector<std::int32_t> smbios;
};

TEST(DryRun, EachDriverBranchIsTheLaunchersRunWithADriverThatAnswersSo) {
  const DriverCase cases[] = {
      {"driver-at-once", {1}, {1}},
      {"driver-no-board", {1}, {0}},
      {"driver-never", {0}, {1}},
  };
  FakeDrySystem dry;
  fake::Windows10(dry.reads);
  RecordedSystem recorded(dry.system);
  const std::vector<Branch> branches = RunBranches(recorded.system, true);
  ASSERT_EQ(branches.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const DriverCase& c = cases[i];
    SCOPED_TRACE(c.branch);
    LauncherPlatform launcher;
    fake::Windows10(launcher);
    launcher.Script("InitializeWinIo", c.initialize);
    launcher.Script("GetSMBiosInfo", c.smbios);
    EXPECT_EQ(RunLauncher(launcher, {c.branch, [](FakePlatform&) {}, {}, 0, 0}), 0);
    EXPECT_EQ(BranchName(branches[i]), c.branch);
    EXPECT_EQ(AsLauncherEvents(branches[i].steps), launcher.Timeline());
  }
}

// The launcher's file list: none, as the release writes it,
// or damaged.
enum class FileListKind { None, Made, Damaged };

struct FileListCase {
  const char* name;
  Arrange arrange;
  FileListKind list;
  std::wstring changed;  // a listed file changed after the file list was written
  std::wstring missing;  // a listed file taken away
  int exitCode;
  int resumes;
  std::uint32_t fatal;           // the message's error number; 0 for none
  std::vector<FileFound> found;  // each listed file, in the file list's order
  // The launcher's hashing of the setup program, inside the probe's waits;
  // a driver that answers at once leaves none to hash in.
  std::uint32_t setupHashing = 300;
  std::wstring unreadable{};  // a listed file whose read fails while hashing
  std::wstring redirected{};  // a listed file whose path leads elsewhere
};

FileListReading FileListFor(FileListKind kind) {
  if (kind == FileListKind::None) return NoFileList{};
  if (kind == FileListKind::Damaged) return DamagedFileList{FileListDamage::kBytesPastTheList, 0};
  return ListedDisc();
}

// The fake launcher with its file list, whose hashing of the setup program fills
// part of the probe's waits.
int RunListedLauncher(LauncherPlatform& launcher, const FileListCase& c,
                      const FileListReading& list) {
  c.arrange(launcher);
  fake::FakeDiscFiles files(launcher);
  PutListedDisc(files, {c.changed, c.missing, c.unreadable, c.setupHashing, 0, c.redirected});
  fake::FakeHashing hashing(launcher);
  FileListCheck checked(launcher, files, hashing, list);
  return RunReportingErrors(checked, [&launcher, &checked] {
    RunSequence(launcher, checked);
    return 0;
  });
}

// The file list as the preview reports it: which kind, and each file's finding.
FileListKind FileListKindOf(const Preview& preview) {
  if (!preview.fileList) return FileListKind::None;
  return preview.fileList->damaged ? FileListKind::Damaged : FileListKind::Made;
}

std::vector<FileFound> FoundOf(const Preview& preview) {
  std::vector<FileFound> found;
  if (preview.fileList) {
    for (const ListedFileFact& file : preview.fileList->files) found.push_back(file.found);
  }
  return found;
}

// Each file held and hashed at most once, across every branch, and found
// as the row has it.
void ExpectHeldOnceAndFound(const fake::FakeDiscFiles& files, const Preview& preview,
                            const FileListCase& c) {
  std::map<std::string, int> holds;
  for (const fake::Holding& holding : files.Holdings()) ++holds[holding.name];
  for (const auto& [name, count] : holds) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(holds.empty(), c.list != FileListKind::Made);
  EXPECT_EQ(FileListKindOf(preview), c.list);
  EXPECT_EQ(FoundOf(preview), c.found);
}

// The preview's hashing, however long, moves no wait: its first branch is
// the launcher's run.
void ExpectTheLaunchersCheck(const FileListCase& c) {
  SCOPED_TRACE(c.name);
  const FileListReading list = FileListFor(c.list);
  LauncherPlatform launcher;
  EXPECT_EQ(RunListedLauncher(launcher, c, list), c.exitCode);

  FakeDrySystem dry;
  c.arrange(dry.reads);
  PutListedDisc(dry.files, {c.changed, c.missing, c.unreadable, 300, 300, c.redirected});
  dry.system.fileList = list;
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true);
  const Branch& first = preview.branches.front();
  EXPECT_EQ(AsLauncherEvents(first.steps), launcher.Timeline());
  ExpectResumesAndExit(first, {c.name, c.arrange, {}, c.exitCode, c.resumes});
  ExpectTheSameMessage(first.fatal, launcher.shown);
  EXPECT_EQ(first.fatal ? first.fatal->number : 0U, c.fatal);
  ExpectHeldOnceAndFound(dry.files, preview, c);
}

TEST(DryRun, RunsTheLaunchersCheckOfItsFileListOnTheSameTimeline) {
  using enum FileFound;
  const FileListCase cases[] = {
      {"no file list: nothing is held",
       Windows10With64Bits,
       FileListKind::None,
       L"",
       L"",
       0,
       0,
       0,
       {}},
      {"the disc as listed",
       Windows10With64Bits,
       FileListKind::Made,
       L"",
       L"",
       0,
       0,
       0,
       {Matches, Matches, Matches, NotReached, Matches, NotReached}},
      {"setup program changed: the plan twice, then 577",
       Windows10With64Bits,
       FileListKind::Made,
       L"Kestrin_64.exe",
       L"",
       1,
       1,
       577,
       {Matches, Matches, Differs, NotReached, Matches, NotReached}},
      {"WinIo.dll changed: 577 at the gate",
       Windows10With64Bits,
       FileListKind::Made,
       L"WinIo.dll",
       L"",
       1,
       0,
       577,
       // Ostrel.dll is held beside WinIo.dll as the launcher starts.
       {Differs, Matches, NotReached, NotReached, NotReached, NotReached}},
      {"the tool changed: 577 at its start, twice",
       Windows10With64Bits,
       FileListKind::Made,
       L"res\\Quorvel.exe",
       L"",
       1,
       1,
       577,
       {Matches, Matches, Matches, NotReached, Differs, NotReached}},
      {"setup program missing: the start's own error 2",
       Windows10With64Bits,
       FileListKind::Made,
       L"",
       L"Kestrin_64.exe",
       1,
       1,
       2,
       {Matches, Matches, Missing, NotReached, Matches, NotReached}},
      {"the driver probe's setup program changed",
       fake::Windows10,
       FileListKind::Made,
       L"Kestrin_32.exe",
       L"",
       1,
       1,
       577,
       {Matches, Matches, NotReached, Differs, NotReached, NotReached},
       0},
      {"setup program unreadable: its read's error 23 at its start, twice",
       Windows10With64Bits,
       FileListKind::Made,
       L"",
       L"",
       1,
       1,
       23,
       {Matches, Matches, Unreadable, NotReached, Matches, NotReached},
       300,
       L"Kestrin_64.exe"},
      {"setup program's path leads elsewhere: 577, as a changed one",
       Windows10With64Bits,
       FileListKind::Made,
       L"",
       L"",
       1,
       1,
       577,
       {Matches, Matches, Differs, NotReached, Matches, NotReached},
       300,
       L"",
       L"Kestrin_64.exe"},
      {"a damaged file list: 13 at the gate",
       Windows10With64Bits,
       FileListKind::Damaged,
       L"",
       L"",
       1,
       0,
       13,
       {}},
  };
  for (const FileListCase& c : cases) ExpectTheLaunchersCheck(c);
}

TEST(DryRun, NotElevatedEveryBranchHoldsEachListedFileFromOneRecord) {
  const FileListCase c{"setup program changed",
                       Windows10With64Bits,
                       FileListKind::Made,
                       L"Kestrin_64.exe",
                       L"",
                       1,
                       1,
                       577,
                       {}};
  FakeDrySystem dry;
  c.arrange(dry.reads);
  dry.reads.Script("IsAccessToNTServiceAllowed", {0});
  PutListedDisc(dry.files, {c.changed, c.missing, c.unreadable, 300, 300, c.redirected});
  dry.system.fileList = FileListFor(c.list);
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, false);
  ASSERT_EQ(preview.branches.size(), 3U);
  // Both opened-gate branches end in the changed setup program's message.
  const std::wstring changed = L"Kestrin_64.exe is not the file the disc was made with.";
  std::vector<std::wstring> messages;
  for (const Branch& branch : preview.branches) {
    if (branch.fatal) messages.push_back(branch.fatal->message.substr(0, changed.size()));
  }
  EXPECT_EQ(messages, std::vector<std::wstring>(2, changed));
  std::vector<std::string> held;
  for (const fake::Holding& holding : dry.files.Holdings()) held.push_back(holding.name);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"Kestrin_64.exe", "Ostrel.dll", "WinIo.dll",
                                            "res\\Quorvel.exe"}));
}

}  // namespace
}  // namespace preview
}  // namespace launcher