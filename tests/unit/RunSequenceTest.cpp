#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "launcher/LaunchPlan.h"
#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/Wow64Answers.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"
#include "tests/unit/RunEvents.h"

namespace launcher {
namespace {

using fake::Event;
using fake::FakePlatform;
using fake::NtWorkstation;
using fake::PathState;
using fake::Server2025;
using fake::Windows10;
using fake::Windows11;

// Launcher.exe's exit codes: a completed run and a stop at the gate alike, and
// the end after the fatal-error message.
constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;

using namespace run_events;  // NOLINT(google-build-using-namespace): the tables' own words

// The board-model tool records the model `delay` ms after it starts.
void ToolRecordsModel(FakePlatform& p, const std::wstring& tool, std::uint64_t delay = 200) {
  p.OnStart(tool, [delay](FakePlatform& self) {
    self.SetTextAt(self.Now() + delay, kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
  });
}

// The run as Launcher.exe makes it, less the window.
int RunLauncher(FakePlatform& platform) {
  return RunReportingErrors(platform, [&platform] {
    RunSequence(platform, platform);
    return kExitOk;
  });
}

struct RunCase {
  const char* name;
  std::function<void(FakePlatform&)> arrange;
  int exitCode;
  std::vector<Event> timeline;
};

void ExpectRun(const RunCase& c) {
  SCOPED_TRACE(c.name);
  FakePlatform platform;
  c.arrange(platform);
  EXPECT_EQ(RunLauncher(platform), c.exitCode);
  EXPECT_EQ(platform.Timeline(), c.timeline);
  EXPECT_EQ(platform.OpenKeyCount(), 0);
}

TEST(RunSequence, TypicalWindows11Run) {
  ExpectRun({"64-bit Windows 11 workstation",
             [](FakePlatform& p) {
               Windows11(p);
               p.SetPath(kSysWow64, PathState::Folder);
               ToolRecordsModel(p, L"res\\Drassil.exe");
             },
             kExitOk,
             {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}});
}

TEST(RunSequence, PrivilegeGate) {
  struct GateCase {
    std::int32_t result;
    bool stops;
    std::vector<Event> timeline;
  };
  const GateCase cases[] = {
      {0, true, {{0, kGate}}},
      {0x10000, true, {{0, kGate}}},
      {0x10001, false, {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
      {-1, false, {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "gate answers " << std::hex << c.result);
    FakePlatform platform;
    Windows11(platform);
    platform.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
    platform.Script(kGate, {c.result});

    EXPECT_EQ(RunLauncher(platform), kExitOk);
    EXPECT_EQ(platform.Timeline(), c.timeline);
    // A stop is silent, and nothing else is asked of the system.
    EXPECT_EQ(platform.Calls("GetPlatformId"), c.stops ? 0 : 1);
    EXPECT_EQ(platform.PathsExamined().empty(), c.stops);
  }
}

TEST(RunSequence, LaunchPlans) {
  const RunCase cases[] = {
      {"Windows 11 without SysWOW64 still takes the 64-bit plan",
       [](FakePlatform& p) {
         Windows11(p);
         ToolRecordsModel(p, L"res\\Drassil.exe");
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
      {"Server 2025 without SysWOW64",
       [](FakePlatform& p) {
         Server2025(p);
         ToolRecordsModel(p, L"res\\Drassil.exe");
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
      {"64-bit Windows 10",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::Folder);
         ToolRecordsModel(p, L"res\\Quorvel.exe");
       },
       kExitOk,
       {{0, kGate}, {0, kQuorvel}, {1000, kStartSetup64}}},
      {"32-bit Windows 10",
       [](FakePlatform& p) { Windows10(p); },
       kExitOk,
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {0, kStartSetup32}}},
      {"SysWOW64 as a file is no folder",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::File);
       },
       kExitOk,
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {0, kStartSetup32}}},
      {"an unreadable SysWOW64 counts as 32-bit",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::Unreadable);
       },
       kExitOk,
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {0, kStartSetup32}}},
  };
  for (const auto& c : cases) ExpectRun(c);
}

// A PC upgraded in place: the system's own CurrentVersion names the Windows
// that runs, while the 32-bit copy under WOW6432Node may still name the one
// before. The classifier reads the system's view wherever the launcher runs
// under WOW64; MBModel stays in the launcher's own view, where a 32-bit tool
// records it.
struct ViewCase {
  const char* name;
  Wow64Answers answers;
  void (*system)(FakePlatform&);
  std::string copyName;  // the 32-bit copy's ProductName and build
  std::string copyBuild;
  std::uint32_t editionAccess;
  std::string tool;
};

void ExpectViewRun(const ViewCase& c) {
  SCOPED_TRACE(c.name);
  const std::string copy = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion";
  FakePlatform platform;
  c.system(platform);
  platform.SetWow64(c.answers);
  platform.SetText(copy, "ProductName", c.copyName);
  platform.SetText(copy, "CurrentBuildNumber", c.copyBuild);
  platform.SetPath(kSysWow64, PathState::Folder);
  // A 32-bit tool under WOW64 records the model in the 32-bit copy.
  const std::string modelKey =
      UnderWow64(c.answers) ? "SOFTWARE\\WOW6432Node\\VORTANEX" : kVortanex;
  platform.SetText(modelKey, "MBModel", "VORTANEX Kestrin K7 (sample)");

  EXPECT_EQ(RunLauncher(platform), kExitOk);
  EXPECT_EQ(platform.Timeline(),
            (std::vector<Event>{{0, kGate}, {0, c.tool}, {1000, kStartSetup64}}));
  EXPECT_EQ(platform.Reads().at("wow64"), 1);
  for (const auto& open : platform.Opens()) {
    EXPECT_EQ(open.access, open.key == kVortanex ? kKeyRead : c.editionAccess) << open.key;
  }
}

TEST(RunSequence, ReadsTheEditionFromTheSystemsOwnView) {
  constexpr std::uint32_t kSystemView = kKeyRead | kKeyWow64_64Key;
  constexpr std::uint16_t kI386 = 0x014C;
  const ViewCase cases[] = {
      {"Windows 11 upgraded from 10, IsWow64Process2",
       {kI386, {}},
       Windows11,
       "Windows 10 Pro",
       "19045",
       kSystemView,
       kDrassil},
      {"Windows 11 upgraded from 10, IsWow64Process only",
       {{}, true},
       Windows11,
       "Windows 10 Pro",
       "19045",
       kSystemView,
       kDrassil},
      {"a copy that names a later Windows than runs",
       {kI386, {}},
       Windows10,
       "Windows 10 Pro",
       "22631",
       kSystemView,
       kQuorvel},
      {"Server 2025 upgraded from 2022",
       {kI386, {}},
       Server2025,
       "Windows Server 2022 Standard",
       "20348",
       kSystemView,
       kDrassil},
      // Not under WOW64 the own view is the system's, opened as ever.
      {"a 64-bit launcher", {0, false}, Windows11, "Windows 10 Pro", "19045", kKeyRead, kDrassil},
      {"32-bit Windows", {{}, false}, Windows10, "Windows 10 Pro", "22631", kKeyRead, kQuorvel},
      {"Windows that can't say (2000, XP before SP2)",
       {},
       Windows10,
       "Windows 10 Pro",
       "22631",
       kKeyRead,
       kQuorvel},
  };
  for (const auto& c : cases) ExpectViewRun(c);
}

TEST(RunSequence, TestsSysWow64BelowTheSystemRootAsGiven) {
  struct PathCase {
    const wchar_t* systemRoot;
    std::wstring expected;
  };
  const PathCase cases[] = {
      {nullptr, L"\\SysWOW64"},
      {L"C:\\WINDOWS", L"C:\\WINDOWS\\SysWOW64"},
      {L"C:\\Windows\\", L"C:\\Windows\\\\SysWOW64"},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    Windows10(platform);
    platform.SetEnvironment(L"systemroot", c.systemRoot != nullptr ? c.systemRoot : L"");
    RunLauncher(platform);
    EXPECT_EQ(platform.PathsExamined(), std::vector<std::wstring>{c.expected});
  }
}

TEST(RunSequence, ToolProbeWaits) {
  const RunCase cases[] = {
      {"model already recorded: one start, 1000 ms",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
      {"model recorded late: a second start, 3000 ms",
       [](FakePlatform& p) {
         Windows11(p);
         ToolRecordsModel(p, L"res\\Drassil.exe", 1500);
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kDrassil}, {3000, kStartSetup64}}},
      {"model never recorded: setup starts all the same",
       [](FakePlatform& p) { Windows11(p); },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kDrassil}, {3000, kStartSetup64}}},
      {"an empty model counts as not recorded",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetText(kVortanex, "MBModel", "");
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kDrassil}, {3000, kStartSetup64}}},
      {"a model stored as a number, even 0, is recorded",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetDword(kVortanex, "MBModel", 0);
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
      {"a model of spaces is recorded",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetText(kVortanex, "MBModel", "  ");
       },
       kExitOk,
       {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}},
  };
  for (const auto& c : cases) ExpectRun(c);
}

TEST(RunSequence, DriverProbeWaits) {
  struct DriverCase {
    const char* name;
    std::vector<std::int32_t> init;
    std::vector<std::int32_t> smbios;
    std::vector<Event> timeline;
  };
  const DriverCase cases[] = {
      {"ready and obtained at once",
       {1},
       {1},
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {0, kStartSetup32}}},
      {"never ready: no board query, no shutdown, 3000 ms",
       {0},
       {1},
       {{0, kGate}, {0, kInit}, {1000, kInit}, {3000, kStartSetup32}}},
      {"only the low word of ready counts",
       {0x10000},
       {1},
       {{0, kGate}, {0, kInit}, {1000, kInit}, {3000, kStartSetup32}}},
      {"ready at the second attempt, never obtained: 4000 ms",
       {0, 1},
       {0},
       {{0, kGate},
        {0, kInit},
        {1000, kInit},
        {1000, kSmbios},
        {2000, kSmbios},
        {4000, kShutdown},
        {4000, kStartSetup32}}},
      {"2 is not obtained",
       {1},
       {2, 1},
       {{0, kGate},
        {0, kInit},
        {0, kSmbios},
        {1000, kSmbios},
        {1000, kShutdown},
        {1000, kStartSetup32}}},
      {"only the low word of obtained counts",
       {1},
       {0x10001},
       {{0, kGate}, {0, kInit}, {0, kSmbios}, {0, kShutdown}, {0, kStartSetup32}}},
  };
  for (const auto& c : cases) {
    ExpectRun({c.name,
               [&c](FakePlatform& p) {
                 Windows10(p);
                 p.Script(kInit, c.init);
                 p.Script(kSmbios, c.smbios);
               },
               kExitOk, c.timeline});
  }
}

TEST(RunSequence, ResumePoint) {
  const RunCase cases[] = {
      {"setup missing after a good bitness test: the whole plan twice, then fatal",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
         p.RemoveProgram(L"Kestrin_64.exe");
       },
       kExitFatal,
       {{0, kGate},
        {0, kQuorvel},
        {1000, kStartSetup64},
        {1000, kQuorvel},
        {2000, kStartSetup64},
        {2000, "fatal Kestrin_64.exe could not be started"}}},
      {"setup fails once: the second pass completes the run",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
         p.OnStart(L"Kestrin_64.exe", [failed = false](FakePlatform&) mutable {
           if (!std::exchange(failed, true)) throw LauncherError(32, "Kestrin_64.exe is busy");
         });
       },
       kExitOk,
       {{0, kGate}, {0, kQuorvel}, {1000, kStartSetup64}, {1000, kQuorvel}, {2000, kStartSetup64}}},
      {"SysWOW64 a file keeps the resume point: Kestrin_32 missing, two passes",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::File);
         p.RemoveProgram(L"Kestrin_32.exe");
       },
       kExitFatal,
       {{0, kGate},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown},
        {0, kStartSetup32},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown},
        {0, kStartSetup32},
        {0, "fatal Kestrin_32.exe could not be started"}}},
      {"tool missing on Windows 11 with SysWOW64: tried twice",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.RemoveProgram(L"res\\Drassil.exe");
       },
       kExitFatal,
       {{0, kGate},
        {0, kDrassil},
        {0, kDrassil},
        {0, "fatal res\\Drassil.exe could not be started"}}},
      {"tool missing on Windows 11 without SysWOW64: fatal at the first start",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveProgram(L"res\\Drassil.exe");
       },
       kExitFatal,
       {{0, kGate}, {0, kDrassil}, {0, "fatal res\\Drassil.exe could not be started"}}},
      {"Kestrin_32 missing without SysWOW64: one probe, then fatal",
       [](FakePlatform& p) {
         Windows10(p);
         p.RemoveProgram(L"Kestrin_32.exe");
       },
       kExitFatal,
       {{0, kGate},
        {0, kInit},
        {0, kSmbios},
        {0, kShutdown},
        {0, kStartSetup32},
        {0, "fatal Kestrin_32.exe could not be started"}}},
      {"a driver function missing leaves the probe without shutdown, twice",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::File);
         p.RemoveFunction(kSmbios);
       },
       kExitFatal,
       {{0, kGate},
        {0, kInit},
        {0, kSmbios},
        {0, kInit},
        {0, kSmbios},
        {0, "fatal WinIo.dll: GetSMBiosInfo not found"}}},
  };
  for (const auto& c : cases) ExpectRun(c);
}

TEST(RunSequence, ErrorsBeforeTheResumePointAreFatal) {
  const RunCase cases[] = {
      {"WinIo.dll missing",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveLibrary("WinIo.dll");
       },
       kExitFatal,
       {{0, kGate}, {0, "fatal WinIo.dll could not be loaded"}}},
      {"Ostrel.dll missing",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.RemoveLibrary("Ostrel.dll");
       },
       kExitFatal,
       {{0, kGate}, {0, "fatal Ostrel.dll could not be loaded"}}},
      {"Ostrel.dll without GetMinorVersion",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveFunction("GetMinorVersion");
       },
       kExitFatal,
       {{0, kGate}, {0, "fatal Ostrel.dll: GetMinorVersion not found"}}},
  };
  for (const auto& c : cases) ExpectRun(c);
}

// The resume point forgives the first error of any kind, not only the
// launcher's own: a standard error or anything else thrown resumes as a
// LauncherError does, and only a second one reaches the fatal-error message.
TEST(RunSequence, AnyErrorGoesThroughTheResumePoint) {
  struct RaiseCase {
    const char* name;
    std::function<void()> raise;
    std::string fatal;
  };
  const RaiseCase cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "fatal Unexpected failure: out of memory"},
      {"a standard error", [] { throw std::out_of_range("table broken"); },
       "fatal Unexpected failure: table broken"},
      {"anything else", [] { throw 42; }, "fatal Unexpected failure: unknown error"},
  };
  const auto windows10With = [](FakePlatform& p, PathState sysWow64) {
    Windows10(p);
    p.SetPath(kSysWow64, sysWow64);
    p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRun({"raised once by the setup start: the second pass completes the run",
               [&](FakePlatform& p) {
                 windows10With(p, PathState::Folder);
                 p.OnStart(L"Kestrin_64.exe", [&c, raised = false](FakePlatform&) mutable {
                   if (!std::exchange(raised, true)) c.raise();
                 });
               },
               kExitOk,
               {{0, kGate},
                {0, kQuorvel},
                {1000, kStartSetup64},
                {1000, kQuorvel},
                {2000, kStartSetup64}}});
    ExpectRun({"raised by every setup start: two passes, then fatal",
               [&](FakePlatform& p) {
                 windows10With(p, PathState::Folder);
                 p.OnStart(L"Kestrin_64.exe", [&c](FakePlatform&) { c.raise(); });
               },
               kExitFatal,
               {{0, kGate},
                {0, kQuorvel},
                {1000, kStartSetup64},
                {1000, kQuorvel},
                {2000, kStartSetup64},
                {2000, c.fatal}}});
    ExpectRun({"raised by the bitness test: 32-bit, resume point spent",
               [&](FakePlatform& p) {
                 windows10With(p, PathState::Folder);
                 p.OnExamine(kSysWow64, c.raise);
                 p.RemoveProgram(L"Kestrin_32.exe");
               },
               kExitFatal,
               {{0, kGate},
                {0, kInit},
                {0, kSmbios},
                {0, kShutdown},
                {0, kStartSetup32},
                {0, "fatal Kestrin_32.exe could not be started"}}});
  }
}

TEST(RunSequence, ABuildNumberBeyond16BitsIsNoError) {
  ExpectRun({"Windows 10 Pro, build 40000",
             [](FakePlatform& p) {
               NtWorkstation(p, "Windows 10 Pro", "40000");
               ToolRecordsModel(p, L"res\\Drassil.exe");
             },
             kExitOk,
             {{0, kGate}, {0, kDrassil}, {1000, kStartSetup64}}});
}

}  // namespace
}  // namespace launcher
