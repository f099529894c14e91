#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "preview/ProgramJudgement.h"
#include "tooling/native/HostProgramFile.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

ThisWindows ParseWindows(const std::string& text) {
  std::istringstream in(text);
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  char dot = 0;
  std::string machine;
  in >> major >> dot >> minor >> machine;
  EXPECT_TRUE(machine == "x86" || machine == "x64") << text;
  return {major, minor, machine == "x64" ? Machine::X64 : Machine::X86};
}

struct Row {
  std::string fixture;
  ThisWindows windows;
  std::uint32_t verdict;
};

// A row of cases.tsv; none for a comment or a blank line.
std::optional<Row> ParseRow(const std::string& line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  std::istringstream row(line);
  std::string fixture;
  std::string windows;
  std::string verdict;
  std::getline(row, fixture, '\t');
  std::getline(row, windows, '\t');
  std::getline(row, verdict, '\t');
  if (verdict.empty()) {
    ADD_FAILURE() << "not three fields: " << line;
    return std::nullopt;
  }
  const std::uint32_t expected =
      verdict == "starts" ? kProgramStarts : static_cast<std::uint32_t>(std::stoul(verdict));
  return Row{fixture, ParseWindows(windows), expected};
}

std::vector<Row> ReadCases(const fs::path& folder) {
  std::ifstream table(folder / "cases.tsv");
  EXPECT_TRUE(table) << "no cases.tsv in " << folder;
  std::vector<Row> rows;
  for (std::string line; std::getline(table, line);) {
    if (std::optional<Row> row = ParseRow(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

TEST(ProgramJudgement, EveryFixtureOnItsWindows) {
  const fs::path folder = PROGRAM_FIXTURES;
  const std::vector<Row> rows = ReadCases(folder);
  for (const Row& row : rows) {
    EXPECT_EQ(JudgeProgram(host::ReadProgramFile(folder / row.fixture), row.windows), row.verdict)
        << row.fixture << " on " << row.windows.major << "." << row.windows.minor;
  }
  EXPECT_FALSE(rows.empty());
}

// The table answers for every fixture the folder holds, and shows each
// verdict CreateProcess gives a file it looked at.
TEST(ProgramJudgement, TheTableCoversEveryFixtureAndVerdict) {
  const fs::path folder = PROGRAM_FIXTURES;
  std::set<std::string> fixtures;
  std::set<std::uint32_t> verdicts;
  for (const Row& row : ReadCases(folder)) {
    fixtures.insert(row.fixture);
    verdicts.insert(row.verdict);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".exe") continue;
    EXPECT_TRUE(fixtures.contains(entry.path().filename().string()))
        << entry.path().filename() << " has no row in cases.tsv";
  }
  const std::set<std::uint32_t> every = {kProgramStarts, kErrorFileNotFound, kErrorChildNotComplete,
                                         kErrorBadExeFormat, kErrorExeMachineTypeMismatch};
  EXPECT_EQ(verdicts, every);
}

ProgramFacts FactsOf(const std::string& fixture) {
  return ReadProgramFacts(host::ReadProgramFile(fs::path(PROGRAM_FIXTURES) / fixture));
}

// The rule that decided, which the disc check words, and the facts its
// words show: of each fixture, on the Windows that refuses it.
TEST(ProgramJudgement, TheRuleThatDecides) {
  struct Case {
    const char* fixture;
    ThisWindows windows;
    Verdict verdict;
  };
  const ThisWindows xp{5, 1, Machine::X86};
  const ThisWindows seven{6, 1, Machine::X64};
  const Case cases[] = {
      {"x86-gui-5.01.exe", xp, {Rule::kStarts, kProgramStarts}},
      {"missing.exe", seven, {Rule::kNotOpened, kErrorFileNotFound}},
      {"text.exe", seven, {Rule::kNoImage, kErrorBadExeFormat}},
      {"pe-without-mz.exe", seven, {Rule::kNoImage, kErrorBadExeFormat}},
      {"dos.exe", xp, {Rule::kStarts, kProgramStarts}},
      {"dos.exe", seven, {Rule::kDosProgram, kErrorExeMachineTypeMismatch}},
      {"ne.exe", seven, {Rule::kDosProgram, kErrorExeMachineTypeMismatch}},
      {"x64-gui-5.02.exe", xp, {Rule::kOtherMachine, kErrorExeMachineTypeMismatch}},
      {"x64-gui-5.02-pe32-header.exe", seven, {Rule::kBadMagic, kErrorBadExeFormat}},
      {"x86-gui-5.01-not-executable.exe", seven, {Rule::kNotExecutable, kErrorBadExeFormat}},
      {"x86-dll-5.01.exe", seven, {Rule::kDll, kErrorBadExeFormat}},
      {"x64-gui-5.02-cut.exe", seven, {Rule::kTruncated, kErrorBadExeFormat}},
      {"x86-gui-5.01-headers-past-the-end.exe", seven, {Rule::kTruncated, kErrorBadExeFormat}},
      {"x86-native-5.01.exe", seven, {Rule::kNative, kErrorChildNotComplete}},
      {"x86-efi-5.01.exe", seven, {Rule::kOtherSubsystem, kErrorBadExeFormat}},
      {"x86-console-3.9.exe", xp, {Rule::kBelowOldest, kErrorBadExeFormat}},
      {"x86-gui-6.2.exe", seven, {Rule::kNewerWindows, kErrorBadExeFormat}},
      // Below 3.10 is said first, as no Windows starts it.
      {"x86-gui-1.0.exe", xp, {Rule::kBelowOldest, kErrorBadExeFormat}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeProgramFacts(FactsOf(c.fixture), c.windows), c.verdict) << c.fixture;
  }
}

// What the judgement reads of each kind of file; of a PE image, also what
// the disc check's words show (the OS version, how far it reaches).
TEST(ProgramJudgement, TheFactsItReads) {
  constexpr auto kX64 = static_cast<std::uint16_t>(Machine::X64);
  constexpr auto kX86 = static_cast<std::uint16_t>(Machine::X86);
  struct Case {
    const char* fixture;
    ProgramFacts facts;
  };
  const Case cases[] = {
      {"missing.exe", {.kind = ProgramKind::kNotOpened, .openError = kErrorFileNotFound}},
      {"text.exe", {.kind = ProgramKind::kNoImage, .length = 27}},
      {"dos.exe", {.kind = ProgramKind::kDos, .length = 69}},
      {"ne.exe", {.kind = ProgramKind::kNe, .length = 192}},
      {"le.exe", {.kind = ProgramKind::kLe, .length = 192}},
      // Two sections of 512 bytes after 512 bytes of headers, one byte short.
      {"x64-gui-5.02-cut.exe",
       {.kind = ProgramKind::kPe,
        .length = 1535,
        .machine = kX64,
        .characteristics = 0x22,
        .magic = 0x20B,
        .subsystem = 2,
        .subsystemVersion = {5, 2},
        .osVersion = {5, 2},
        .reach = 1536,
        .sectionTableRead = true}},
      // The section without raw data reaches nothing, its PointerToRawData
      // past the file's end as it lies.
      {"x64-gui-5.02-empty-section-past-the-end.exe",
       {.kind = ProgramKind::kPe,
        .length = 1024,
        .machine = kX64,
        .characteristics = 0x22,
        .magic = 0x20B,
        .subsystem = 2,
        .subsystemVersion = {5, 2},
        .osVersion = {5, 2},
        .reach = 1024,
        .sectionTableRead = true}},
      {"x86-dll-5.01.exe",
       {.kind = ProgramKind::kPe,
        .length = 512,
        .machine = kX86,
        .characteristics = 0x2102,
        .magic = 0x10B,
        .subsystem = 2,
        .subsystemVersion = {5, 1},
        .osVersion = {5, 1},
        .reach = 512,
        .sectionTableRead = true}},
  };
  for (const Case& c : cases) EXPECT_TRUE(FactsOf(c.fixture) == c.facts) << c.fixture;
}

// A library as a process of the loader's machine loads it: Windows' rule of
// one machine, our rule of no library built for a newer Windows than it is
// used on (no error number of Windows'), and what the file is.
TEST(ProgramJudgement, Libraries) {
  constexpr auto kX86 = static_cast<std::uint16_t>(Machine::X86);
  constexpr auto kX64 = static_cast<std::uint16_t>(Machine::X64);
  struct Case {
    const char* fixture;
    ThisWindows windows;
    std::uint16_t loader;
    Verdict verdict;
  };
  const ThisWindows xp{5, 1, Machine::X86};
  const ThisWindows seven{6, 1, Machine::X64};
  const Case cases[] = {
      {"x86-dll-5.01.exe", xp, kX86, {Rule::kStarts, kProgramStarts}},
      // An EXE loads as a library too: the loader doesn't look at the flags.
      {"x86-gui-5.01-not-executable.exe", seven, kX86, {Rule::kStarts, kProgramStarts}},
      {"x86-dll-5.01.exe", seven, kX64, {Rule::kOtherMachine, kErrorBadExeFormat}},
      {"x64-gui-5.02.exe", seven, kX86, {Rule::kOtherMachine, kErrorBadExeFormat}},
      {"x64-gui-5.02.exe", seven, kX64, {Rule::kStarts, kProgramStarts}},
      {"x86-gui-6.2.exe", seven, kX86, {Rule::kNewerWindows, kProgramStarts}},
      {"x86-gui-6.1.exe", seven, kX86, {Rule::kStarts, kProgramStarts}},
      {"dos.exe", xp, kX86, {Rule::kDosProgram, kErrorBadExeFormat}},
      {"le.exe", seven, kX86, {Rule::kDosProgram, kErrorBadExeFormat}},
      {"text.exe", xp, kX86, {Rule::kNoImage, kErrorBadExeFormat}},
      {"missing.exe", xp, kX86, {Rule::kNotOpened, kErrorFileNotFound}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeLibraryFacts(FactsOf(c.fixture), c.windows, c.loader), c.verdict) << c.fixture;
  }
}

// What the shared table doesn't show, from its fixtures: a machine that is
// neither x86 nor x64, a folder, heads cut short, headers no linker writes,
// an optional header of the other machine's kind; and the rule of each.
TEST(ProgramJudgement, OtherMachinesFoldersAndShortHeads) {
  const fs::path folder = PROGRAM_FIXTURES;
  const ProgramFile x64 = host::ReadProgramFile(folder / "x64-gui-5.02.exe");
  ASSERT_EQ(x64.openError, 0U);
  const std::size_t pe = x64.head[0x3C] | std::size_t{x64.head[0x3D]} << 8;
  ASSERT_LT(pe + 8, x64.head.size());

  ProgramFile arm64 = x64;
  arm64.head[pe + 4] = 0x64;
  arm64.head[pe + 5] = 0xAA;
  ProgramFile cutAtThePeHeader = x64;
  cutAtThePeHeader.head.resize(pe + 30);
  ProgramFile newHeaderPastTheEnd = x64;
  newHeaderPastTheEnd.head[0x3F] = 0x40;
  ProgramFile newHeaderPastTheHead = newHeaderPastTheEnd;
  newHeaderPastTheHead.length = std::uint64_t{1} << 32;
  ProgramFile fileCutAtThePeHeader = cutAtThePeHeader;
  fileCutAtThePeHeader.length = fileCutAtThePeHeader.head.size();
  ProgramFile sectionTablePastTheHead = x64;
  sectionTablePastTheHead.head[pe + 6] = 0xFF;  // 65535 sections: past any head read
  sectionTablePastTheHead.head[pe + 7] = 0xFF;
  ProgramFile sectionTablePastTheHeadInTheFile = sectionTablePastTheHead;
  sectionTablePastTheHeadInTheFile.length = std::uint64_t{1} << 32;
  ProgramFile otherMagic = x64;
  otherMagic.head[pe + 24] = 0x0B;  // 0x10B, a 32-bit image's
  otherMagic.head[pe + 25] = 0x01;

  struct Case {
    const char* name;
    ProgramFile file;
    Verdict verdict;
  };
  const Case cases[] = {
      {"an ARM64 image", arm64, {Rule::kOtherMachine, kErrorExeMachineTypeMismatch}},
      {"a folder", host::ReadProgramFile(folder), {Rule::kNotOpened, kErrorAccessDenied}},
      // The file goes on: what the judgement needs lies beyond the head.
      {"a head cut inside the PE header",
       cutAtThePeHeader,
       {Rule::kFarHeaders, kErrorBadExeFormat}},
      {"a file cut inside the PE header",
       fileCutAtThePeHeader,
       {Rule::kNoImage, kErrorBadExeFormat}},
      // The loader finds no new header there: a DOS program's own bytes.
      {"a new header pointer past the file's end",
       newHeaderPastTheEnd,
       {Rule::kDosProgram, kErrorExeMachineTypeMismatch}},
      {"a new header beyond the head that was read",
       newHeaderPastTheHead,
       {Rule::kFarHeaders, kErrorBadExeFormat}},
      {"a section table past the file's end",
       sectionTablePastTheHead,
       {Rule::kTruncated, kErrorBadExeFormat}},
      {"a section table beyond the head that was read",
       sectionTablePastTheHeadInTheFile,
       {Rule::kFarHeaders, kErrorBadExeFormat}},
      {"an x64 image with a 32-bit optional header",
       otherMagic,
       {Rule::kBadMagic, kErrorBadExeFormat}},
      {"an empty file", {0, {}}, {Rule::kNoImage, kErrorBadExeFormat}},
  };
  for (const Case& c : cases) {
    const ThisWindows windows{10, 0, Machine::X64};
    EXPECT_EQ(JudgeProgramFacts(ReadProgramFacts(c.file), windows), c.verdict) << c.name;
    EXPECT_EQ(JudgeProgram(c.file, windows), c.verdict.error) << c.name;
  }
}

// How much of a head a reader must take: the first 4 KiB, through the
// section table where that lies beyond, and never past the bound.
TEST(ProgramJudgement, HeadNeededReachesThroughTheSectionTableWithinItsBound) {
  const fs::path folder = PROGRAM_FIXTURES;
  const ProgramFile far = host::ReadProgramFile(folder / "x64-gui-5.02-far-headers.exe");
  ASSERT_GT(far.head.size(), kProgramHeadSize);
  std::vector<std::uint8_t> farHead = far.head;
  farHead.resize(kProgramHeadSize);
  std::vector<std::uint8_t> unbounded = far.head;
  unbounded[0x3E] = 0xFF;  // a new header 16 MiB in
  std::vector<std::uint8_t> sectionsUnbounded = far.head;
  const std::size_t pe = far.head[0x3C] | std::size_t{far.head[0x3D]} << 8;
  sectionsUnbounded[pe + 6] = 0xFF;  // 65535 sections
  sectionsUnbounded[pe + 7] = 0xFF;
  std::vector<std::uint8_t> optionalStatedShort = far.head;
  optionalStatedShort[pe + 6] = 0;   // no sections
  optionalStatedShort[pe + 20] = 0;  // and an optional header of no size

  struct Case {
    const char* name;
    std::vector<std::uint8_t> head;
    std::size_t needed;
  };
  const Case cases[] = {
      {"no MZ", {'Z', 'M'}, kProgramHeadSize},
      {"headers within 4 KiB", host::ReadProgramFile(folder / "x64-gui-5.02.exe").head,
       kProgramHeadSize},
      {"a new header beyond 4 KiB, before its file header is read", farHead, pe + 24},
      {"a section table beyond 4 KiB", far.head, far.head.size()},
      {"a new header beyond the bound: not read", unbounded, kProgramHeadSize},
      {"a section table reaching past the bound", sectionsUnbounded, kProgramHeadLimit},
      // The subsystem and its version lie 70 bytes into the optional header.
      {"an optional header stated shorter than the fields judged", optionalStatedShort,
       pe + 24 + 70},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramHeadNeeded(c.head), c.needed) << c.name;
  }
}

}  // namespace
}  // namespace launcher
