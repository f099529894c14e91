#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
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

// Each read that reached the system, and how often. Keys are left out: the
// launcher opens one for each value it reads, and so does the record.
std::map<std::string, int> LiveReads(const FakeDrySystem& dry) {
  std::map<std::string, int> reads;
  for (const auto& [read, count] : dry.reads.Reads()) {
    if (!read.starts_with("open ")) reads[read] = count;
  }
  for (const auto& [path, count] : dry.programs.Reads())
    reads["program " + fake::Narrow(path)] = count;
  for (const fake::Holding& holding : dry.files.Holdings()) ++reads["hold " + holding.name];
  return reads;
}

// The system each read is held to, elevated and not.
const std::pair<const char*, Arrange> kOncePerPreviewSystems[] = {
    {"the tool probe", Windows10With64Bits},
    {"the tool probe, no model yet", Windows11WithoutModel},
    {"the driver probe", fake::Windows10},
    {"not elevated, a closed gate",
     [](FakePlatform& p) {
       Windows10With64Bits(p);
       p.Script("IsAccessToNTServiceAllowed", {0});
     }},
    {"WinIo.dll missing",
     [](FakePlatform& p) {
       Windows10With64Bits(p);
       p.RemoveLibrary("WinIo.dll");
     }},
    {"Ostrel.dll missing", Windows10WithoutOstrel},
    {"the bitness test's read fails",
     [](FakePlatform& p) {
       fake::Windows10(p);
       p.SetPath(kSysWow64, PathState::Unreadable);
     }},
    {"the driver's functions missing",
     [](FakePlatform& p) {
       fake::Windows10(p);
       p.RemoveFunction("InitializeWinIo");
     }},
};

// Every read `arrange`'s system answers reaches it once, however many
// branches the preview runs.
void ExpectEachReadOnce(const Arrange& arrange, bool elevated) {
  FakeDrySystem dry({{L"Kestrin_64.exe", 2}});
  arrange(dry.reads);
  PutListedDisc(dry.files, {L"", L"", L"Kestrin_64.exe", 300, 300});
  dry.system.fileList = ListedDisc();
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, elevated);
  const std::map<std::string, int> reads = LiveReads(dry);
  EXPECT_FALSE(reads.empty());
  for (const auto& [read, count] : reads) EXPECT_EQ(count, 1) << read;
}

TEST(DryRun, EachReadReachesTheSystemOncePerPreviewErrorsIncluded) {
  for (const auto& [name, arrange] : kOncePerPreviewSystems) {
    for (const bool elevated : {true, false}) {
      SCOPED_TRACE(std::string(name) + (elevated ? ", elevated" : ", not elevated"));
      ExpectEachReadOnce(arrange, elevated);
    }
  }
}

struct RecordCase {
  const char* name;
  Arrange arrange;
  bool elevated;
  std::vector<int> calls;  // the gate's, then each of Ostrel.dll's functions
  std::optional<int> bits;
};

TEST(DryRun, TheDiscsCodeRunsAsOftenAsInTheLauncherAcrossAllBranches) {
  const RecordCase cases[] = {
      {"the tool probe, two branches", Windows10With64Bits, true, {1, 1, 1, 1, 0}, 64},
      {"the driver probe, three branches", fake::Windows10, true, {1, 1, 1, 1, 0}, 32},
      {"not elevated, a closed gate",
       [](FakePlatform& p) {
         Windows10With64Bits(p);
         p.Script("IsAccessToNTServiceAllowed", {0});
       },
       false,
       {1, 1, 1, 1, 0},
       64},
      {"Ostrel.dll missing: the bitness test never reached",
       [](FakePlatform& p) {
         fake::Windows10(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.RemoveLibrary("Ostrel.dll");
       },
       true,
       {1, 0, 0, 0, 0},
       std::nullopt},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDrySystem dry;
    c.arrange(dry.reads);
    const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, c.elevated);
    std::vector<int> calls;
    for (const char* function : {"IsAccessToNTServiceAllowed", "GetPlatformId", "GetMajorVersion",
                                 "GetMinorVersion", "GetBuildNumber"}) {
      calls.push_back(dry.reads.Calls(function));
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(preview.bits, c.bits);
    if (!c.bits) {
      EXPECT_EQ(nlohmann::ordered_json::parse(FormatJson(preview))["bits"], nullptr);
    }
  }
}

// A query is recorded for the room its buffer offers: a later caller whose
// buffer is smaller than the size it names gets the system's own answer for
// that room, never a recorded one that would not fit.
TEST(RecordedReads, AQueryIsRecordedForTheRoomItsBufferOffers) {
  FakePlatform live;
  live.SetText("SOFTWARE\\VORTANEX", "MBModel", "VORTANEX K7");
  RecordedReads reads(live, live);
  RegistryKey key{};
  ASSERT_EQ(reads.OpenKey(kHkeyLocalMachine, "SOFTWARE\\VORTANEX", kKeyRead, key), 0);
  std::vector<std::uint8_t> whole(1024, ' ');
  std::uint32_t type = 0;
  std::uint32_t size = 1024;
  EXPECT_EQ(reads.QueryValue(key, "MBModel", type, whole, size), 0);
  EXPECT_EQ(size, 12U);

  std::vector<std::uint8_t> small(4, 0xEE);
  size = 1024;
  EXPECT_EQ(reads.QueryValue(key, "MBModel", type, small, size),
            static_cast<RegistryStatus>(kErrorMoreData));
  EXPECT_EQ(small, std::vector<std::uint8_t>(4, 0xEE));
  reads.CloseKey(key);
}

}  // namespace
}  // namespace launcher::preview
