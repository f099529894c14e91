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

// Heads the fixtures can't show: an offset to the PE header beyond the head.
TEST(ProgramJudgement, HeaderOffsetOutsideTheHead) {
  std::vector<std::uint8_t> head(64, 0);
  head[0] = 'M';
  head[1] = 'Z';
  for (const std::uint8_t far : {std::uint8_t{0xFF}, std::uint8_t{0x40}}) {
    head[0x3C] = far;
    head[0x3F] = far;
    EXPECT_EQ(JudgeProgram({0, head}, {10, 0, Machine::X64}), kErrorBadExeFormat);
  }
}

}  // namespace
}  // namespace launcher
