#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "preview/ProgramJudgement.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The file as the Windows helper reads it: CreateFile's errors for a missing
// file and a folder, else its length and as much of its head as the
// judgement asks for.
ProgramFile ReadProgram(const fs::path& path) {
  if (!fs::exists(path)) return {kErrorFileNotFound, {}};
  if (fs::is_directory(path)) return {kErrorAccessDenied, {}};
  std::ifstream in(path, std::ios::binary);
  ProgramFile file{0, {}, fs::file_size(path)};
  for (std::size_t wanted = kProgramHeadSize; wanted > file.head.size();
       wanted = ProgramHeadNeeded(file.head)) {
    const std::size_t had = file.head.size();
    file.head.resize(wanted);
    in.read(reinterpret_cast<char*>(file.head.data() + had),
            static_cast<std::streamsize>(wanted - had));
    file.head.resize(had + static_cast<std::size_t>(in.gcount()));
    if (in.gcount() == 0) break;
  }
  return file;
}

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

TEST(ProgramJudgement, EveryFixtureOnItsWindows) {
  const fs::path folder = PROGRAM_FIXTURES;
  std::ifstream table(folder / "cases.tsv");
  ASSERT_TRUE(table) << "no cases.tsv in " << folder;
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    const std::optional<Row> row = ParseRow(line);
    if (!row) continue;
    EXPECT_EQ(JudgeProgram(ReadProgram(folder / row->fixture), row->windows), row->verdict) << line;
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// What the shared table doesn't show, from its fixtures: a machine that is
// neither x86 nor x64, a folder, heads cut short, headers no linker writes.
TEST(ProgramJudgement, OtherMachinesFoldersAndShortHeads) {
  const fs::path folder = PROGRAM_FIXTURES;
  const ProgramFile x64 = ReadProgram(folder / "x64-gui-5.02.exe");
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
  ProgramFile sectionTablePastTheHead = x64;
  sectionTablePastTheHead.head[pe + 6] = 0xFF;  // 65535 sections: past any head read
  sectionTablePastTheHead.head[pe + 7] = 0xFF;

  struct Case {
    const char* name;
    ProgramFile file;
    std::uint32_t verdict;
  };
  const Case cases[] = {
      {"an ARM64 image", arm64, kErrorExeMachineTypeMismatch},
      {"a folder", ReadProgram(folder), kErrorAccessDenied},
      {"a head cut inside the PE header", cutAtThePeHeader, kErrorBadExeFormat},
      // The loader finds no new header there: a DOS program's own bytes.
      {"a new header pointer past the file's end", newHeaderPastTheEnd,
       kErrorExeMachineTypeMismatch},
      {"a new header beyond the head that was read", newHeaderPastTheHead, kErrorBadExeFormat},
      {"a section table beyond the head that was read", sectionTablePastTheHead,
       kErrorBadExeFormat},
      {"an empty file", {0, {}}, kErrorBadExeFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeProgram(c.file, {10, 0, Machine::X64}), c.verdict) << c.name;
  }
}

// How much of a head a reader must take: the first 4 KiB, through the
// section table where that lies beyond, and never past the bound.
TEST(ProgramJudgement, HeadNeededReachesThroughTheSectionTableWithinItsBound) {
  const fs::path folder = PROGRAM_FIXTURES;
  const ProgramFile far = ReadProgram(folder / "x64-gui-5.02-far-headers.exe");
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
      {"headers within 4 KiB", ReadProgram(folder / "x64-gui-5.02.exe").head, kProgramHeadSize},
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
