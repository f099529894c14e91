/*
 * Checks JudgeProgram against program files on disk. The first test takes its cases from
 * cases.tsv, whose rows name a fixture, a Windows with its machine and the expected verdict. The
 * second copies one x64 fixture's head and alters its bytes or length in memory, so those cases
 * need no files of their own. ReadProgram makes the ProgramFile from a path for both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ProgramJudgement.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The file as the Windows helper reads it: CreateFile's errors for a missing
// file and a folder, else its head.
ProgramFile ReadProgram(const fs::path& path) {
  if (!fs::exists(path)) return {kErrorFileNotFound, {}};
  if (fs::is_directory(path)) return {kErrorAccessDenied, {}};
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> head(kProgramHeadSize);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer ends the read early. Cutting the head to the bytes that arrived
  // keeps zeros out of it that the file doesn't have.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return {0, head};
}

ThisWindows ParseWindows(const std::string& text) {
  std::istringstream in(text);
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  char dot = 0;
  std::string machine;
  in >> major >> dot >> minor >> machine;
  // "10.0 x64" gives 10, 0 and X64. Another machine word fails the test, but parsing goes on and
  // takes X86.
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
  // A row with too few fields fails the test and is then skipped, so the rows after it are still
  // checked.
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
  // A table of comments alone would otherwise pass with nothing checked.
  EXPECT_GT(rows, 0);
}

// What the shared table doesn't show, from its fixtures: a machine that is
// neither x86 nor x64, a folder, heads cut short.
TEST(ProgramJudgement, OtherMachinesFoldersAndShortHeads) {
  const fs::path folder = PROGRAM_FIXTURES;
  const ProgramFile x64 = ReadProgram(folder / "x64-gui-5.02.exe");
  ASSERT_EQ(x64.openError, 0U);
  const std::size_t pe = x64.head[0x3C] | std::size_t{x64.head[0x3D]} << 8;
  // The edits below write at pe + 4 and pe + 5, so both must lie inside the head.
  ASSERT_LT(pe + 6, x64.head.size());

  ProgramFile arm64 = x64;
  arm64.head[pe + 4] = 0x64;
  arm64.head[pe + 5] = 0xAA;
  ProgramFile cutAtThePeHeader = x64;
  // The signature takes 4 bytes and the file header 20, so 30 leaves just the first 6 bytes of the
  // optional header.
  cutAtThePeHeader.head.resize(pe + 30);
  ProgramFile peHeaderBeyondTheHead = x64;
  // This is the highest byte of the header's 32-bit offset, which becomes at least 0x40000000, far
  // past the bytes read.
  peHeaderBeyondTheHead.head[0x3F] = 0x40;

  struct Case {
    const char* name;
    ProgramFile file;
    std::uint32_t verdict;
  };
  const Case cases[] = {
      {"an ARM64 image", arm64, kErrorExeMachineTypeMismatch},
      {"a folder", ReadProgram(folder), kErrorAccessDenied},
      {"a head cut inside the PE header", cutAtThePeHeader, kErrorBadExeFormat},
      {"a PE header beyond the head", peHeaderBeyondTheHead, kErrorBadExeFormat},
      {"an empty file", {0, {}}, kErrorBadExeFormat},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeProgram(c.file, {10, 0, Machine::X64}), c.verdict) << c.name;
  }
}

}  // namespace
}  // namespace launcher
