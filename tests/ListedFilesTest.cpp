#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/FileList.h"
#include "launcher/ListedFiles.h"
#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/fake/FakeDiscFiles.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/SampleSystems.h"
#include "tests/RunEvents.h"

namespace launcher {
namespace fake {
void PrintTo(const Holding::Slice& slice, std::ostream* os) {
  *os << slice.milliseconds << " ms at " << slice.time;
}
}  // namespace fake

namespace {

using fake::Event;
using fake::FakeDiscFiles;
using fake::FakeFile;
using fake::FakePlatform;
using fake::Holding;
using fake::PathState;
using fake::Windows10;
using fake::Windows11;

using namespace run_events;  // NOLINT(google-build-using-namespace): the tables' own words

// The disc as it was made: listed file i has size 1000 + i and a digest of
// bytes i + 1.
FakeFile Original(std::size_t i) {
  FakeFile file{1000 + i, {}, 0};
  file.sha256.fill(static_cast<std::uint8_t>(i + 1));
  return file;
}

FileList TheList() {
  FileList list{};
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const FakeFile file = Original(i);
    list.files[i] = {kListedFiles[i], file.size, file.sha256};
  }
  return list;
}

std::size_t IndexOf(std::wstring_view name) {
  return static_cast<std::size_t>(std::find(kListedFiles.begin(), kListedFiles.end(), name) -
                                  kListedFiles.begin());
}

void PutOriginals(FakeDiscFiles& files) {
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    files.Put(std::wstring(kListedFiles[i]), Original(i));
  }
}

// Windows 11 with SysWOW64 (tool probe, resume armed), the model recorded.
void ToolProbe(FakePlatform& p) {
  Windows11(p);
  p.SetPath(kSysWow64, PathState::Folder);
  p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
}
// Windows 10 64-bit: Quorvel, resume armed, model never recorded.
void QuorvelProbe(FakePlatform& p) {
  Windows10(p);
  p.SetPath(kSysWow64, PathState::Folder);
}
// 32-bit Windows 10 whose SysWOW64 is a file (driver probe, resume armed).
void DriverProbe(FakePlatform& p) {
  Windows10(p);
  p.SetPath(kSysWow64, PathState::File);
}

struct Outcome {
  std::vector<Event> timeline;
  std::optional<LauncherError> error;
};

// RunSequence through the list; the error it ends with, as the fatal
// message would show it.
Outcome RunListed(FakePlatform& p, DiscFiles& files, const FileListReading& list) {
  ListedFiles listed(p, files, list);
  Outcome outcome;
  try {
    RunSequence(listed);
  } catch (const LauncherError& error) {
    outcome.error = error;
  }
  outcome.timeline = p.Timeline();
  return outcome;
}

void ExpectSameError(const std::optional<LauncherError>& actual,
                     const std::optional<LauncherError>& expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(actual->Number(), expected->Number());
  EXPECT_EQ(actual->Description(), expected->Description());
  EXPECT_EQ(actual->Subject(), expected->Subject());
}

using Arrange = void (*)(FakePlatform&);

TEST(ListedFiles, WithoutAListEveryStepIsAsBefore) {
  struct Case {
    const char* name;
    Arrange arrange;
  };
  const Case cases[] = {
      {"tool probe", ToolProbe},
      {"tool probe, model never recorded", QuorvelProbe},
      {"driver probe", DriverProbe},
      {"setup program missing, resumed",
       [](FakePlatform& p) {
         QuorvelProbe(p);
         p.RemoveProgram(L"Kestrin_64.exe");
       }},
      {"WinIo.dll missing",
       [](FakePlatform& p) {
         ToolProbe(p);
         p.RemoveLibrary("WinIo.dll");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform bare;
    c.arrange(bare);
    std::optional<LauncherError> bareError;
    try {
      RunSequence(bare);
    } catch (const LauncherError& error) {
      bareError = error;
    }

    FakePlatform p;
    c.arrange(p);
    FakeDiscFiles files(p);  // empty: nothing may be held
    const Outcome listed = RunListed(p, files, NoFileList{});
    EXPECT_EQ(listed.timeline, bare.Timeline());
    ExpectSameError(listed.error, bareError);
    EXPECT_TRUE(files.Holdings().empty());
  }
}

TEST(ListedFiles, AFileThatDiffersIsNeverLoadedOrStarted) {
  struct Case {
    std::wstring_view file;
    Arrange arrange;
    // Whether the file's size differs too (else only its digest).
    bool sizeDiffers;
    std::vector<Event> timeline;
  };
  const std::string differs = " is not the file the disc was made with";
  const Case cases[] = {
      // Before the resume point: fatal at once.
      {kWinIoLibrary, ToolProbe, false, {}},
      {kOstrelLibrary, ToolProbe, true, {{0, kGate}}},
      // A plan that fails runs again from its probe, then fails for good.
      {kSetup64, ToolProbe, false, {{0, kGate}, {0, kDrassil}, {1000, kDrassil}}},
      {kSetup64,
       QuorvelProbe,
       true,
       {{0, kGate}, {0, kQuorvel}, {1000, kQuorvel}, {3000, kQuorvel}, {4000, kQuorvel}}},
      {kSetup32,
       DriverProbe,
       false,
       {{0, kGate},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown}}},
      {kDrassilTool, ToolProbe, false, {{0, kGate}}},
      {kQuorvelTool, QuorvelProbe, false, {{0, kGate}}},
  };
  for (const auto& c : cases) {
    const std::string name(c.file.begin(), c.file.end());
    SCOPED_TRACE(name);
    FakePlatform p;
    c.arrange(p);
    FakeDiscFiles files(p);
    PutOriginals(files);
    FakeFile changed = Original(IndexOf(c.file));
    if (c.sizeDiffers) changed.size += 1;
    changed.sha256[7] ^= 1;
    files.Put(std::wstring(c.file), changed);

    const Outcome outcome = RunListed(p, files, TheList());
    EXPECT_EQ(outcome.timeline, c.timeline);
    ExpectSameError(outcome.error, LauncherError(577, name + differs, name));
  }
}

// A file whose path leads elsewhere (a junction or link on the way) ends as
// a file that differs does.
TEST(ListedFiles, AFileWhosePathRedirectsEndsAsOneThatDiffers) {
  struct Case {
    std::wstring_view file;
    Arrange arrange;
  };
  const Case cases[] = {
      {kWinIoLibrary, ToolProbe},
      {kSetup64, ToolProbe},
      {kSetup32, DriverProbe},
      {kDrassilTool, ToolProbe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file.begin(), c.file.end()));
    FakePlatform differing;
    c.arrange(differing);
    FakeDiscFiles changedFiles(differing);
    PutOriginals(changedFiles);
    FakeFile changed = Original(IndexOf(c.file));
    changed.sha256[0] ^= 1;
    changedFiles.Put(std::wstring(c.file), changed);
    const Outcome expected = RunListed(differing, changedFiles, TheList());

    FakePlatform p;
    c.arrange(p);
    FakeDiscFiles files(p);
    PutOriginals(files);
    files.Refuse(std::wstring(c.file), kErrorInvalidImageHash);
    const Outcome outcome = RunListed(p, files, TheList());
    EXPECT_EQ(outcome.timeline, expected.timeline);
    ExpectSameError(outcome.error, expected.error);
  }
}

// A listed file that is missing fails as it fails today, whether or not the
// launcher carries a list.
TEST(ListedFiles, AMissingFileFailsAsItDoesWithoutAList) {
  struct Case {
    std::wstring_view file;
    Arrange arrange;
  };
  const Case cases[] = {
      {kWinIoLibrary, ToolProbe},   {kOstrelLibrary, ToolProbe}, {kSetup64, ToolProbe},
      {kSetup64, QuorvelProbe},     {kSetup32, DriverProbe},     {kDrassilTool, ToolProbe},
      {kQuorvelTool, QuorvelProbe},
  };
  for (const auto& c : cases) {
    const std::string name(c.file.begin(), c.file.end());
    SCOPED_TRACE(name);
    const auto remove = [&c, &name](FakePlatform& p) {
      if (c.file.ends_with(L".dll")) {
        p.RemoveLibrary(name);
      } else {
        p.RemoveProgram(std::wstring(c.file));
      }
    };
    FakePlatform today;
    c.arrange(today);
    remove(today);
    FakeDiscFiles noFiles(today);
    const Outcome expected = RunListed(today, noFiles, NoFileList{});

    FakePlatform p;
    c.arrange(p);
    remove(p);
    FakeDiscFiles files(p);
    PutOriginals(files);
    files.Refuse(std::wstring(c.file), 2);
    const Outcome outcome = RunListed(p, files, TheList());

    // The fake logs each attempt to load or start the missing file; with a
    // list the launcher never gets that far.
    std::vector<Event> attemptsLeftOut;
    for (const Event& event : expected.timeline) {
      const bool attempt = event.what.starts_with("start " + name + " ") ||
                           (c.file == kWinIoLibrary && event.what == kGate);
      if (!attempt) attemptsLeftOut.push_back(event);
    }
    EXPECT_EQ(outcome.timeline, attemptsLeftOut);
    ExpectSameError(outcome.error, expected.error);
  }
}

TEST(ListedFiles, AFileThatCantBeOpenedFailsWithTheOpensError) {
  struct Case {
    std::wstring_view file;
    std::uint32_t openError;
    LauncherError error;
  };
  const Case cases[] = {
      {kWinIoLibrary, 32, {32, "WinIo.dll could not be loaded", "WinIo.dll"}},
      {kWinIoLibrary, 3, {126, "WinIo.dll could not be loaded", "WinIo.dll"}},
      {kSetup64, 5, {5, "Kestrin_64.exe could not be started", "Kestrin_64.exe"}},
      {kDrassilTool, 3, {3, "res\\Drassil.exe could not be started", "res\\Drassil.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.Description());
    FakePlatform p;
    ToolProbe(p);
    FakeDiscFiles files(p);
    PutOriginals(files);
    files.Refuse(std::wstring(c.file), c.openError);
    ExpectSameError(RunListed(p, files, TheList()).error, c.error);
  }
}

// A disc that fails a read while the setup program is hashed in the probe's
// wait: the probe runs on as it would, and the start fails with that error.
TEST(ListedFiles, AReadFailingDuringTheProbeFailsTheStart) {
  FakePlatform p;
  ToolProbe(p);
  FakeDiscFiles files(p);
  PutOriginals(files);
  FakeFile setup = Original(IndexOf(kSetup64));
  setup.hashMilliseconds = 600;
  setup.readError = 21;  // ERROR_NOT_READY: the disc was taken out
  files.Put(std::wstring(kSetup64), setup);

  const Outcome outcome = RunListed(p, files, TheList());
  EXPECT_EQ(outcome.timeline, (std::vector<Event>{{0, kGate}, {0, kDrassil}, {1000, kDrassil}}));
  EXPECT_EQ(p.Now(), 2000U);
  ExpectSameError(outcome.error,
                  LauncherError(21, "Kestrin_64.exe could not be checked", "Kestrin_64.exe"));
}

TEST(ListedFiles, ADamagedListStopsTheRunAtTheGate) {
  FakePlatform p;
  ToolProbe(p);
  FakeDiscFiles files(p);
  PutOriginals(files);
  ListedFiles listed(p, files, DamagedFileList{});
  const int exitCode = RunReportingErrors(listed, [&listed] {
    RunSequence(listed);
    return 0;
  });
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(p.Timeline(),
            (std::vector<Event>{{0, "fatal Launcher.exe's list of the disc's files is damaged"}}));
  EXPECT_TRUE(files.Holdings().empty());
}

std::vector<std::string> HeldNow(const FakeDiscFiles& files) {
  std::vector<std::string> held;
  for (const Holding& holding : files.Holdings()) {
    if (!holding.until) held.push_back(holding.name);
  }
  return held;
}

// The first hold of `name`; an empty one, never let go, if there is none.
Holding HoldingOf(const FakeDiscFiles& files, const std::string& name) {
  const auto& holdings = files.Holdings();
  const auto found = std::find_if(holdings.begin(), holdings.end(),
                                  [&name](const Holding& h) { return h.name == name; });
  return found == holdings.end() ? Holding{name, 99999, std::nullopt, {}} : *found;
}

struct WaitCase {
  const char* name;
  Arrange arrange;
  std::wstring_view setup;
  std::uint32_t hashMilliseconds;
  std::vector<Event> timeline;
  std::vector<Holding::Slice> hashing;
};

void ExpectHashedInTheWaits(const WaitCase& c) {
  SCOPED_TRACE(c.name);
  FakePlatform p;
  c.arrange(p);
  FakeDiscFiles files(p);
  PutOriginals(files);
  FakeFile setup = Original(IndexOf(c.setup));
  setup.hashMilliseconds = c.hashMilliseconds;
  files.Put(std::wstring(c.setup), setup);
  // What is held while the setup program starts.
  std::vector<std::string> heldAtStart;
  p.OnStart(std::wstring(c.setup),
            [&files, &heldAtStart](FakePlatform&) { heldAtStart = HeldNow(files); });

  const Outcome outcome = RunListed(p, files, TheList());
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(outcome.timeline, c.timeline);
  const std::string setupName(c.setup.begin(), c.setup.end());
  EXPECT_EQ(heldAtStart, std::vector<std::string>{setupName});
  const Holding held = HoldingOf(files, setupName);
  EXPECT_EQ(held.from, 0U);
  EXPECT_EQ(held.until, c.timeline.back().time);
  EXPECT_EQ(held.hashing, c.hashing);
}

// The setup program is held from before the probe to its start, and hashed
// inside the probe's waits: the list makes no wait longer, and the start
// waits only for hashing the waits left over.
TEST(ListedFiles, TheSetupProgramIsHashedInsideTheProbesWaits) {
  const WaitCase cases[] = {
      {"tool probe, hashed within its 1000 ms",
       ToolProbe,
       kSetup64,
       600,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}},
       {{0, 600}}},
      {"tool probe, hashed within its 3000 ms",
       QuorvelProbe,
       kSetup64,
       2500,
       {{0, kGate}, {0, kQuorvel}, {1000, kQuorvel}, {3000, kStartSetup64}},
       {{0, 1000}, {1000, 1500}}},
      {"tool probe, 500 ms of hashing left at the start",
       ToolProbe,
       kSetup64,
       1500,
       {{0, kGate}, {0, kDrassil}, {1500, kStartSetup64}},
       {{0, 1000}, {1000, 500}}},
      {"driver probe answering at once: one hash before the start",
       DriverProbe,
       kSetup32,
       400,
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {400, kStartSetup32}},
       {{0, 400}}},
      {"driver probe waiting 1000 ms",
       [](FakePlatform& p) {
         DriverProbe(p);
         p.Script(kInit, {0, 1});
       },
       kSetup32,
       400,
       {{0, kGate},
        {0, kInit},
        {1000, kInit},
        {1000, kSmbios},
        {1000, kShutdown},
        {1000, kStartSetup32}},
       {{0, 400}}},
  };
  for (const auto& c : cases) ExpectHashedInTheWaits(c);
}

// Each file is held once per load or start, and let go when it has returned;
// the libraries are checked at their first call only.
TEST(ListedFiles, EachFileIsHeldForItsLoadOrStart) {
  FakePlatform p;
  QuorvelProbe(p);
  FakeDiscFiles files(p);
  PutOriginals(files);
  const Outcome outcome = RunListed(p, files, TheList());
  EXPECT_FALSE(outcome.error);
  std::vector<std::string> held;
  for (const Holding& holding : files.Holdings()) {
    held.push_back(holding.name + " " + std::to_string(holding.from) + "-" +
                   std::to_string(holding.until.value_or(99999)));
  }
  EXPECT_EQ(held,
            (std::vector<std::string>{"WinIo.dll 0-0", "Ostrel.dll 0-0", "Kestrin_64.exe 0-3000",
                                      "res\\Quorvel.exe 0-0", "res\\Quorvel.exe 1000-1000"}));
}

}  // namespace
}  // namespace launcher
