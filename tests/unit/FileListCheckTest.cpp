#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/FileList.h"
#include "launcher/FileListCheck.h"
#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "tests/doubles/FakeDiscFiles.h"
#include "tests/doubles/FakeFolderTree.h"
#include "tests/doubles/FakeHashing.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"
#include "tests/unit/RunEvents.h"

namespace launcher {
namespace fake {
void PrintTo(const HashingJob& job, std::ostream* os) {
  *os << job.name << (job.pace == Pace::Background ? " (background)" : "") << " queued at "
      << job.queued << ", " << job.from << "-" << job.until;
  if (job.stopped) *os << ", stopped at " << *job.stopped;
}
}  // namespace fake

namespace {

using fake::Event;
using fake::FakeDiscFiles;
using fake::FakeFile;
using fake::FakeHashing;
using fake::FakePlatform;
using fake::HashingJob;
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

FileList TheFileList() {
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

std::string NameOf(std::wstring_view name) { return {name.begin(), name.end()}; }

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

using Arrange = void (*)(FakePlatform&);

struct Outcome {
  std::vector<Event> timeline;
  std::optional<LauncherError> error;
};

// A disc as it was made, on a system `arrange` sets up, and what was held
// at each call the launcher made into it.
class Disc {
 public:
  explicit Disc(Arrange arrange) {
    arrange(p);
    for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
      files.Put(std::wstring(kListedFiles[i]), Original(i));
    }
    p.OnEvent([this](const Event& event) {
      std::string held;
      for (const std::string& name : files.HeldNow()) held += (held.empty() ? "" : ", ") + name;
      heldAtEachCall.push_back(std::to_string(event.time) + " " + event.what + ": " + held);
    });
  }
  Disc(const Disc&) = delete;
  Disc& operator=(const Disc&) = delete;

  // Listed file `name` as changed; `change` gets the original.
  void Change(std::wstring_view name, const std::function<void(FakeFile&)>& change) {
    FakeFile file = Original(IndexOf(name));
    change(file);
    files.Put(std::wstring(name), file);
  }

  // Each listed file as made, whose hashing takes the given time.
  void HashingTakes(const std::vector<std::pair<std::wstring_view, std::uint32_t>>& times) {
    for (const auto& [name, milliseconds] : times) {
      Change(name, [ms = milliseconds](FakeFile& file) { file.hashMilliseconds = ms; });
    }
  }

  // RunSequence through the file list's check; the error it ends with, as the fatal
  // message would show it.
  Outcome Run(const FileListReading& list) {
    FileListCheck checked(p, files, hashing, list);
    Outcome outcome;
    const int code = RunReportingErrors(checked, [this, &checked, &outcome] {
      try {
        RunSequence(p, checked);
      } catch (const LauncherError& error) {
        outcome.error = error;
        throw;
      }
      return 0;
    });
    EXPECT_EQ(code, outcome.error ? 1 : 0);
    outcome.timeline = p.Timeline();
    return outcome;
  }

  FakePlatform p;
  FakeDiscFiles files{p};
  FakeHashing hashing{p};
  std::vector<std::string> heldAtEachCall;
};

// The timeline without the fatal message, which the errors are compared by.
std::vector<Event> WithoutFatal(std::vector<Event> timeline) {
  std::erase_if(timeline, [](const Event& e) { return e.what.starts_with("fatal "); });
  return timeline;
}

void ExpectSameError(const std::optional<LauncherError>& actual,
                     const std::optional<LauncherError>& expected) {
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!expected) return;
  EXPECT_EQ(actual->Number(), expected->Number());
  EXPECT_EQ(actual->Description(), expected->Description());
  EXPECT_EQ(actual->Subject(), expected->Subject());
}

TEST(FileListCheck, WithoutAFileListEveryStepIsAsBefore) {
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
    RunReportingErrors(bare, [&bare] {
      RunSequence(bare, bare);
      return 0;
    });

    FakePlatform p;
    c.arrange(p);
    FakeDiscFiles files(p);  // empty: nothing may be held
    FakeHashing hashing(p);
    FileListCheck checked(p, files, hashing, NoFileList{});
    RunReportingErrors(checked, [&p, &checked] {
      RunSequence(p, checked);
      return 0;
    });
    EXPECT_EQ(p.Timeline(), bare.Timeline());
    EXPECT_EQ(p.Sleeps(), bare.Sleeps());
    EXPECT_TRUE(files.Holdings().empty());
    EXPECT_TRUE(hashing.Jobs().empty());
  }
}

TEST(FileListCheck, AFileThatDiffersIsNeverLoadedOrStarted) {
  enum class Differs { Digest, Size, Both, SizeAbove4GiB };
  struct Case {
    std::wstring_view file;
    Arrange arrange;
    Differs differs;
    std::vector<Event> timeline;
  };
  const std::string differs = " is not the file the disc was made with";
  const std::vector<Event> toolResumed = {{0, kGate}, {0, kDrassil}, {1000, kDrassil}};
  const std::vector<Event> quorvelResumed = {
      {0, kGate}, {0, kQuorvel}, {1000, kQuorvel}, {3000, kQuorvel}, {4000, kQuorvel}};
  const std::vector<Event> driverResumed = {{0, kGate}, {0, kInit},   {0, kSmbios},  {0, kShutdown},
                                            {0, kInit}, {0, kSmbios}, {0, kShutdown}};
  const Case cases[] = {
      // Before the resume point: fatal at once.
      {kWinIoLibrary, ToolProbe, Differs::Digest, {}},
      {kWinIoLibrary, ToolProbe, Differs::Size, {}},
      {kOstrelLibrary, ToolProbe, Differs::Both, {{0, kGate}}},
      {kOstrelLibrary, ToolProbe, Differs::Size, {{0, kGate}}},
      // A plan that fails runs again from its probe, then fails for good.
      {kSetup64, ToolProbe, Differs::Digest, toolResumed},
      {kSetup64, ToolProbe, Differs::SizeAbove4GiB, toolResumed},
      {kSetup64, QuorvelProbe, Differs::Size, quorvelResumed},
      {kSetup32, DriverProbe, Differs::Digest, driverResumed},
      {kSetup32, DriverProbe, Differs::Size, driverResumed},
      {kDrassilTool, ToolProbe, Differs::Digest, {{0, kGate}}},
      {kQuorvelTool, QuorvelProbe, Differs::Size, {{0, kGate}}},
  };
  for (const auto& c : cases) {
    const std::string name = NameOf(c.file);
    SCOPED_TRACE(name + " differing in " + std::to_string(static_cast<int>(c.differs)));
    Disc disc(c.arrange);
    disc.Change(c.file, [&c](FakeFile& file) {
      // A size that differs with the listed digest: only the size tells.
      if (c.differs == Differs::Size || c.differs == Differs::Both) file.size += 1;
      if (c.differs == Differs::SizeAbove4GiB) file.size += std::uint64_t{1} << 32;
      if (c.differs == Differs::Digest || c.differs == Differs::Both) file.sha256[7] ^= 1;
    });
    const Outcome outcome = disc.Run(TheFileList());
    EXPECT_EQ(WithoutFatal(outcome.timeline), c.timeline);
    ExpectSameError(outcome.error, LauncherError(577, name + differs, name));
  }
}

// A file whose path leads elsewhere (a junction or link on the way) ends as
// a file that differs does.
// A file whose path leads elsewhere, or that a provider serves, ends the run
// where a changed file would, with the hold's own words: the provider's
// tell the user what to do.
TEST(FileListCheck, AFileTheHoldRefusesEndsAsOneThatDiffersInTheHoldsWords) {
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
  using Refusal = LauncherError (*)(const std::string&);
  const Refusal refusals[] = {NotTheDiscsFile, ServedByProviderError};
  for (const auto& c : cases) {
    for (const Refusal refusal : refusals) {
      const std::string name = NameOf(c.file);
      SCOPED_TRACE(name);
      Disc differing(c.arrange);
      differing.Change(c.file, [](FakeFile& file) { file.sha256[0] ^= 1; });
      Outcome expected = differing.Run(TheFileList());
      // The message says the hold's words.
      ASSERT_FALSE(expected.timeline.empty());
      expected.timeline.back().what = "fatal " + refusal(name).Description();

      Disc refused(c.arrange);
      refused.files.Refuse(std::wstring(c.file), refusal(name));
      const Outcome outcome = refused.Run(TheFileList());
      EXPECT_EQ(outcome.timeline, expected.timeline);
      ExpectSameError(outcome.error, refusal(name));
    }
  }
}

// A listed file that is missing fails as it fails today, whether or not the
// launcher carries a file list.
TEST(FileListCheck, AMissingFileFailsAsItDoesWithoutAFileList) {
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
    const std::string name = NameOf(c.file);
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
    std::optional<LauncherError> todayError;
    try {
      RunSequence(today, today);
    } catch (const LauncherError& error) {
      todayError = error;
    }

    Disc disc(c.arrange);
    remove(disc.p);
    disc.files.Refuse(std::wstring(c.file), 2);
    const Outcome outcome = disc.Run(TheFileList());

    // The fake logs each attempt to load or start the missing file; with a
    // file list the launcher never gets that far.
    std::vector<Event> attemptsLeftOut;
    for (const Event& event : today.Timeline()) {
      const bool attempt = event.what.starts_with("start " + name + " ") ||
                           (c.file == kWinIoLibrary && event.what == kGate);
      if (!attempt) attemptsLeftOut.push_back(event);
    }
    EXPECT_EQ(WithoutFatal(outcome.timeline), attemptsLeftOut);
    ExpectSameError(outcome.error, todayError);
  }
}

TEST(FileListCheck, AFileThatCantBeOpenedFailsWithTheOpensError) {
  struct Case {
    std::wstring_view file;
    std::uint32_t openError;
    LauncherError error;
  };
  const Case cases[] = {
      {kWinIoLibrary, 32, {32, "WinIo.dll could not be loaded", "WinIo.dll"}},
      {kWinIoLibrary, 3, {126, "WinIo.dll could not be loaded", "WinIo.dll"}},
      {kOstrelLibrary, 5, {5, "Ostrel.dll could not be loaded", "Ostrel.dll"}},
      {kSetup64, 5, {5, "Kestrin_64.exe could not be started", "Kestrin_64.exe"}},
      {kDrassilTool, 3, {3, "res\\Drassil.exe could not be started", "res\\Drassil.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.Description());
    Disc disc(ToolProbe);
    disc.files.Refuse(std::wstring(c.file), c.openError);
    ExpectSameError(disc.Run(TheFileList()).error, c.error);
  }
}

// A read that fails while a file is hashed (the disc taken out) fails that
// file's load or start with the read's error, and it is never loaded or
// started; the probe runs on as it would.
TEST(FileListCheck, AFailedReadFailsItsLoadOrStart) {
  struct Case {
    std::wstring_view file;
    Arrange arrange;
    std::vector<Event> timeline;
  };
  const Case cases[] = {
      {kWinIoLibrary, ToolProbe, {}},
      {kOstrelLibrary, ToolProbe, {{0, kGate}}},
      {kDrassilTool, ToolProbe, {{0, kGate}}},
      {kSetup64, ToolProbe, {{0, kGate}, {0, kDrassil}, {1000, kDrassil}}},
      {kSetup32,
       DriverProbe,
       {{0, kGate},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown}}},
  };
  for (const auto& c : cases) {
    const std::string name = NameOf(c.file);
    SCOPED_TRACE(name);
    Disc disc(c.arrange);
    disc.Change(c.file, [](FakeFile& file) { file.readError = 21; });  // ERROR_NOT_READY
    const Outcome outcome = disc.Run(TheFileList());
    EXPECT_EQ(WithoutFatal(outcome.timeline), c.timeline);
    EXPECT_EQ(disc.p.Calls("GetPlatformId"), c.file.ends_with(L".dll") ? 0 : 1);
    ExpectSameError(outcome.error, LauncherError(21, name + " could not be checked", name));
  }
}

TEST(FileListCheck, ADamagedFileListStopsTheRunAtTheGate) {
  Disc disc(ToolProbe);
  const Outcome outcome = disc.Run(DamagedFileList{});
  EXPECT_EQ(outcome.timeline,
            (std::vector<Event>{{0, "fatal Launcher.exe's file list is damaged"}}));
  EXPECT_TRUE(disc.files.Holdings().empty());
  EXPECT_TRUE(disc.hashing.Jobs().empty());
}

// A library whose check failed stays refused: a later call into it neither
// loads it nor goes through.
TEST(FileListCheck, ALibraryThatDiffersIsRefusedAtEveryCall) {
  struct Case {
    std::wstring_view library;
    ComponentFunction function;
  };
  const Case cases[] = {
      {kWinIoLibrary, ComponentFunction::IsAccessToNTServiceAllowed},
      {kWinIoLibrary, ComponentFunction::InitializeWinIo},
      {kOstrelLibrary, ComponentFunction::GetPlatformId},
      {kOstrelLibrary, ComponentFunction::GetBuildNumber},
  };
  for (const auto& c : cases) {
    const std::string function(NameOf(c.function));
    SCOPED_TRACE(function);
    Disc disc(ToolProbe);
    disc.Change(c.library, [](FakeFile& file) { file.sha256[0] ^= 1; });
    FileListCheck checked(disc.p, disc.files, disc.hashing, TheFileList());
    const auto refused = [&checked, &c] {
      try {
        checked.Call(c.function);
      } catch (const LauncherError& error) {
        return error.Number() == 577;
      }
      return false;
    };
    EXPECT_TRUE(refused());
    EXPECT_TRUE(refused());
    EXPECT_EQ(disc.p.Calls(function), 0);
  }
}

// Only the six listed files: any other program is refused, held or not.
TEST(FileListCheck, AProgramNotInTheFileListIsNeverStarted) {
  for (const std::wstring_view program : {L"res\\Other.exe", L"Launcher.exe", L"kestrin_64.exe"}) {
    const std::string name = NameOf(program);
    SCOPED_TRACE(name);
    Disc disc(ToolProbe);
    disc.files.Put(std::wstring(program), Original(IndexOf(kSetup64)));
    FileListCheck checked(disc.p, disc.files, disc.hashing, TheFileList());
    try {
      checked.StartProgram(program, ShowMode::Normal);
      ADD_FAILURE() << "started";
    } catch (const LauncherError& error) {
      ExpectSameError(error,
                      LauncherError(577, name + " is not the file the disc was made with", name));
    }
    EXPECT_TRUE(disc.p.Timeline().empty());
  }
}

// What is held while each call runs (Ostrel.dll's calls included): a
// library until its first call has returned, the plan's programs from the
// plan's start to the setup program's start, and nothing once the fatal
// message is up.
TEST(FileListCheck, EachFileIsHeldWhileItsLoadOrStartRuns) {
  struct Case {
    const char* name;
    Arrange arrange;
    std::wstring_view changed;
    std::vector<std::string> heldAtEachCall;
  };
  const std::string libraries = "WinIo.dll, Ostrel.dll";
  const std::string tool64 = "Kestrin_64.exe, res\\Drassil.exe";
  const Case cases[] = {
      {"tool probe",
       ToolProbe,
       {},
       {"0 IsAccessToNTServiceAllowed: " + libraries, "0 GetPlatformId: Ostrel.dll",
        "0 GetMajorVersion: ", "0 GetMinorVersion: ",
        "0 start res\\Drassil.exe minimized: " + tool64,
        "1000 start Kestrin_64.exe normal: " + tool64}},
      {"driver probe",
       DriverProbe,
       {},
       {"0 IsAccessToNTServiceAllowed: " + libraries, "0 GetPlatformId: Ostrel.dll",
        "0 GetMajorVersion: ", "0 GetMinorVersion: ", "0 InitializeWinIo: Kestrin_32.exe",
        "0 GetSMBiosInfo: Kestrin_32.exe", "0 ShutdownWinIo: Kestrin_32.exe",
        "0 start Kestrin_32.exe normal: Kestrin_32.exe"}},
      {"WinIo.dll changed",
       ToolProbe,
       kWinIoLibrary,
       {"0 fatal WinIo.dll is not the file the disc was made with: "}},
      {"the setup program changed",
       ToolProbe,
       kSetup64,
       {"0 IsAccessToNTServiceAllowed: " + libraries, "0 GetPlatformId: Ostrel.dll",
        "0 GetMajorVersion: ", "0 GetMinorVersion: ",
        "0 start res\\Drassil.exe minimized: " + tool64,
        "1000 start res\\Drassil.exe minimized: " + tool64,
        "2000 fatal Kestrin_64.exe is not the file the disc was made with: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Disc disc(c.arrange);
    if (!c.changed.empty()) disc.Change(c.changed, [](FakeFile& file) { file.sha256[3] ^= 1; });
    disc.Run(TheFileList());
    EXPECT_EQ(disc.heldAtEachCall, c.heldAtEachCall);
  }
}

// The libraries and the tool hashed as they are needed, the setup program
// ahead, while the probe waits: after the tool's start (at low priority),
// or once the plan names it for the driver probe. Each load or start waits
// for its own digest only, and the probe's waits are exactly what they are
// without a file list.
TEST(FileListCheck, EachLoadOrStartWaitsForItsOwnDigestOnly) {
  struct Case {
    const char* name;
    Arrange arrange;
    // Hashing times of WinIo.dll, Ostrel.dll, the tool and the setup program.
    std::uint32_t winIo, ostrel, tool, setup;
    std::vector<Event> timeline;
    std::vector<std::uint32_t> sleeps;
    std::vector<HashingJob> jobs;
  };
  using enum Pace;
  const Case cases[] = {
      {"tool probe: the gate waits for WinIo.dll alone, the wait is the tool's",
       ToolProbe,
       50,
       400,
       200,
       5000,
       {{50, kGate}, {650, kDrassil}, {5650, kStartSetup64}},
       {1000},
       {{"WinIo.dll", Needed, 0, 0, 50, {}},
        {"Ostrel.dll", Needed, 50, 50, 450, {}},
        {"res\\Drassil.exe", Needed, 450, 450, 650, {}},
        {"Kestrin_64.exe", Background, 650, 650, 5650, {}}}},
      {"tool probe, twice: the second start doesn't wait for the setup program",
       QuorvelProbe,
       0,
       0,
       100,
       2500,
       {{0, kGate}, {100, kQuorvel}, {1100, kQuorvel}, {3100, kStartSetup64}},
       {1000, 2000},
       {{"WinIo.dll", Needed, 0, 0, 0, {}},
        {"Ostrel.dll", Needed, 0, 0, 0, {}},
        {"res\\Quorvel.exe", Needed, 0, 0, 100, {}},
        {"Kestrin_64.exe", Background, 100, 100, 2600, {}}}},
      {"driver probe answering at once: the start waits for its hashing",
       DriverProbe,
       0,
       0,
       0,
       400,
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {400, kStartSetup32}},
       {},
       {{"WinIo.dll", Needed, 0, 0, 0, {}},
        {"Ostrel.dll", Needed, 0, 0, 0, {}},
        {"Kestrin_32.exe", Background, 0, 0, 400, {}}}},
      {"driver probe waiting 1000 ms: hashed within it",
       [](FakePlatform& p) {
         DriverProbe(p);
         p.Script(kInit, {0, 1});
       },
       0,
       0,
       0,
       400,
       {{0, kGate},
        {0, kInit},
        {1000, kInit},
        {1000, kSmbios},
        {1000, kShutdown},
        {1000, kStartSetup32}},
       {1000},
       {{"WinIo.dll", Needed, 0, 0, 0, {}},
        {"Ostrel.dll", Needed, 0, 0, 0, {}},
        {"Kestrin_32.exe", Background, 0, 0, 400, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Disc disc(c.arrange);
    disc.HashingTakes({{kWinIoLibrary, c.winIo},
                       {kOstrelLibrary, c.ostrel},
                       {kDrassilTool, c.tool},
                       {kQuorvelTool, c.tool},
                       {kSetup64, c.setup},
                       {kSetup32, c.setup}});
    const Outcome outcome = disc.Run(TheFileList());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.timeline, c.timeline);
    EXPECT_EQ(disc.p.Sleeps(), c.sleeps);
    EXPECT_EQ(disc.hashing.Jobs(), c.jobs);
  }
}

// A failed plan lets its programs go, stopping the hashing of the setup
// program, and its second run holds and hashes them again.
TEST(FileListCheck, APlanRunAgainHoldsItsProgramsAgain) {
  Disc disc(QuorvelProbe);
  disc.Change(kSetup64, [](FakeFile& f) { f.hashMilliseconds = 9000; });
  // The first plan's second tool start fails; the resumed plan's succeed.
  int starts = 0;
  disc.p.OnStart(std::wstring(kQuorvelTool), [&starts](FakePlatform&) {
    if (++starts == 2) throw LauncherError(5, "res\\Quorvel.exe could not be started");
  });
  const Outcome outcome = disc.Run(TheFileList());
  EXPECT_FALSE(outcome.error);
  std::vector<std::string> held;
  for (const Holding& holding : disc.files.Holdings()) {
    held.push_back(holding.name + " " + std::to_string(holding.from) + "-" +
                   std::to_string(holding.until.value_or(99999)));
  }
  EXPECT_EQ(held,
            (std::vector<std::string>{"WinIo.dll 0-0", "Ostrel.dll 0-0", "Kestrin_64.exe 0-1000",
                                      "res\\Quorvel.exe 0-1000", "Kestrin_64.exe 1000-10000",
                                      "res\\Quorvel.exe 1000-10000"}));
  const auto& jobs = disc.hashing.Jobs();
  ASSERT_EQ(jobs.size(), 6U);
  EXPECT_EQ(jobs[3], (HashingJob{"Kestrin_64.exe", Pace::Background, 0, 0, 9000, 1000}));
  EXPECT_EQ(jobs[5], (HashingJob{"Kestrin_64.exe", Pace::Background, 1000, 1000, 10000, {}}));
}

enum class StartFault {
  None,
  ImageInOtherCase,
  OtherFileOfTheName,
  OtherImage,
  ImageQuery,
  ImageIdentityQuery,
  HeldIdentityQuery,
  HeldNameQuery,
  Resume
};

// `program`'s image named in lower case, as the kernel may name the held file.
std::wstring InLowerCase(const std::wstring& program) {
  std::wstring lower = fake::KernelNameOf(program);
  for (wchar_t& unit : lower) unit = unit >= L'A' && unit <= L'Z' ? unit + 0x20 : unit;
  return lower;
}

// `program`'s start on `disc` made to meet `fault`.
void MakeStartMeet(Disc& disc, const std::wstring& program, StartFault fault) {
  switch (fault) {
    case StartFault::None: break;
    case StartFault::ImageInOtherCase: disc.p.SetImage(program, InLowerCase(program)); break;
    case StartFault::OtherFileOfTheName:
      // A case-sensitive folder: its other file whose name folds to the held one's.
      disc.p.SetImage(program, InLowerCase(program));
      disc.p.SetImageIdentity(program, {0xD15C, 7});
      break;
    case StartFault::OtherImage:
      disc.p.SetImage(program, L"\\Device\\HarddiskVolume1\\Users\\Public\\Other.exe");
      // Never asked: the names differ already.
      disc.p.FailImageIdentity(program, 5);
      break;
    case StartFault::ImageQuery: disc.p.FailImageQuery(program, 5); break;
    case StartFault::ImageIdentityQuery: disc.p.FailImageIdentity(program, 2); break;
    case StartFault::HeldIdentityQuery:
      disc.Change(program, [](FakeFile& file) { file.identityError = 6; });
      break;
    case StartFault::HeldNameQuery:
      disc.Change(program, [](FakeFile& file) { file.kernelNameError = 1; });
      break;
    case StartFault::Resume: disc.p.FailResume(program, 8); break;
  }
}

int CountOf(const std::vector<Event>& timeline, const std::function<bool(const Event&)>& is) {
  return static_cast<int>(std::count_if(timeline.begin(), timeline.end(), is));
}

// A listed program starts suspended and runs only where its image is the
// file held and hashed, by name and by identity: else it is ended before it
// ran, and its start fails as a file that differs, or with the error of the
// query that failed.
TEST(FileListCheck, AStartRunsOnlyTheFileThatWasChecked) {
  using Fault = StartFault;
  struct Case {
    const char* name;
    std::wstring_view program;
    Arrange arrange;
    Fault fault;
    std::optional<LauncherError> error;
  };
  const std::string differs = " is not the file the disc was made with";
  const std::string setup = "Kestrin_64.exe";
  const std::string tool = "res\\Drassil.exe";
  const Case cases[] = {
      {"the held file", kSetup64, ToolProbe, Fault::None, std::nullopt},
      {"the held file, named in another case", kDrassilTool, ToolProbe, Fault::ImageInOtherCase,
       std::nullopt},
      {"another file of the name (a case-sensitive folder): setup", kSetup64, ToolProbe,
       Fault::OtherFileOfTheName, LauncherError(577, setup + differs, setup)},
      {"another file of the name (a case-sensitive folder): tool", kDrassilTool, ToolProbe,
       Fault::OtherFileOfTheName, LauncherError(577, tool + differs, tool)},
      {"another file: setup", kSetup64, ToolProbe, Fault::OtherImage,
       LauncherError(577, setup + differs, setup)},
      {"another file: tool", kDrassilTool, ToolProbe, Fault::OtherImage,
       LauncherError(577, tool + differs, tool)},
      {"another file: driver probe's setup", kSetup32, DriverProbe, Fault::OtherImage,
       LauncherError(577, "Kestrin_32.exe" + differs, "Kestrin_32.exe")},
      {"the image query fails", kSetup64, ToolProbe, Fault::ImageQuery,
       LauncherError(5, setup + " could not be started", setup)},
      {"the image's identity query fails", kSetup64, ToolProbe, Fault::ImageIdentityQuery,
       LauncherError(2, setup + " could not be started", setup)},
      {"the held file's identity query fails", kDrassilTool, ToolProbe, Fault::HeldIdentityQuery,
       LauncherError(6, tool + " could not be started", tool)},
      {"the held file's name query fails", kDrassilTool, ToolProbe, Fault::HeldNameQuery,
       LauncherError(1, tool + " could not be started", tool)},
      {"the resume fails", kSetup64, ToolProbe, Fault::Resume,
       LauncherError(8, setup + " could not be started", setup)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Disc disc(c.arrange);
    const std::wstring program(c.program);
    int ran = 0;
    disc.p.OnStart(program, [&ran](FakePlatform&) { ++ran; });
    MakeStartMeet(disc, program, c.fault);
    const Outcome outcome = disc.Run(TheFileList());
    ExpectSameError(outcome.error, c.error);
    const std::string name = NameOf(program);
    const int starts = CountOf(outcome.timeline, [&name](const Event& event) {
      return event.what.starts_with("start " + name + " ");
    });
    const int ends = CountOf(outcome.timeline,
                             [&name](const Event& event) { return event.what == "end " + name; });
    EXPECT_GT(starts, 0);
    // Every start of the program that failed was ended, none of it run.
    EXPECT_EQ(ends, c.error ? starts : 0);
    EXPECT_EQ(ran, c.error ? 0 : starts);
  }
}

// A reparse point that appears on a held file after its check (set by
// anyone with attribute access), or a tag that changes, fails the load or
// start that follows as a file that differs; a facts' read that fails fails
// it with that error. Nothing of it is loaded or started. A failed plan runs
// again and holds its programs anew, judged as that hold finds them (the
// fake disc files take a reparse point as held): the first plan's start
// that the tag came between is the one missing.
TEST(FileListCheck, AFileJudgedAgainAtItsUseFailsWhereItChanged) {
  constexpr std::uint32_t kAppExecLink = kReparseTagAppExecLink;
  struct Case {
    std::wstring_view file;
    Arrange arrange;
    std::uint32_t tagAtHold;
    std::uint32_t tagAfterHash;
    std::uint32_t factsError;
    std::vector<Event> timeline;
    std::optional<LauncherError> error;
    std::size_t holds = 1;  // 2: its first use failed, and a plan run again held it again
  };
  const auto differs = [](std::wstring_view file) { return NotTheDiscsFile(NameOf(file)); };
  const std::vector<Event> withSetup = {
      {0, kGate}, {0, kDrassil}, {1000, kDrassil}, {2000, kStartSetup64}};
  const Case cases[] = {
      {kWinIoLibrary, ToolProbe, 0, kAppExecLink, 0, {}, differs(kWinIoLibrary)},
      {kOstrelLibrary, ToolProbe, 0, fake::kTagSymlink, 0, {{0, kGate}}, differs(kOstrelLibrary)},
      {kDrassilTool, ToolProbe, 0, kAppExecLink, 0, {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}},
       std::nullopt, 2},
      {kSetup64, ToolProbe, 0, kAppExecLink, 0, withSetup, std::nullopt, 2},
      {kSetup64, ToolProbe, kReparseTagDedup, kAppExecLink, 0, withSetup, std::nullopt, 2},
      // Held with its reparse point, which stays as it was: one plan.
      {kSetup64, ToolProbe, kReparseTagDedup, 0, 0,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}, std::nullopt},
      {kWinIoLibrary, ToolProbe, 0, 0, 21, {},
       LauncherError(21, "WinIo.dll could not be loaded", "WinIo.dll")},
      {kDrassilTool, ToolProbe, 0, 0, 6, {{0, kGate}},
       LauncherError(6, "res\\Drassil.exe could not be started", "res\\Drassil.exe"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NameOf(c.file) + " tag " + std::to_string(c.tagAtHold) + " then " +
                 std::to_string(c.tagAfterHash) + ", error " + std::to_string(c.factsError));
    Disc disc(c.arrange);
    disc.Change(c.file, [&c](FakeFile& file) {
      file.reparseTag = c.tagAtHold;
      file.tagAfterHash = c.tagAfterHash;
      file.factsError = c.factsError;
    });
    const Outcome outcome = disc.Run(TheFileList());
    EXPECT_EQ(WithoutFatal(outcome.timeline), c.timeline);
    ExpectSameError(outcome.error, c.error);
    EXPECT_EQ(std::count_if(disc.files.Holdings().begin(), disc.files.Holdings().end(),
                            [&c](const Holding& h) { return h.name == NameOf(c.file); }),
              static_cast<std::ptrdiff_t>(c.holds));
  }
}

}  // namespace
}  // namespace launcher
