#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(ProgramJudgement, EveryFixtureOnItsWindows) {
  const fs::path folder = PROGRAM_FIXTURES;
  std::ifstream table(folder / "cases.tsv");
  ASSERT_TRUE(table) << "no cases.tsv in " << folder;
  int rows = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string fixture, windows, verdict;
    ASSERT_TRUE(std::getline(row, fixture, '\t') && std::getline(row, windows, '\t') &&
                std::getline(row, verdict, '\t'))
        << line;
    const std::uint32_t expected =
        verdict == "starts" ? kProgramStarts : static_cast<std::uint32_t>(std::stoul(verdict));
    EXPECT_EQ(JudgeProgram(ReadProgram(folder / fixture), ParseWindows(windows)), expected)
        << line;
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
