#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "preview/BuildMatch.h"

namespace launcher::preview {
namespace {

// "MZ", the new header's offset at 0x3C, "PE\0\0" there and its machine.
ProgramFile Image(std::uint16_t machine, std::size_t peAt = 64) {
  std::vector<std::uint8_t> head(peAt + 24, 0);
  head[0] = 'M';
  head[1] = 'Z';
  head[0x3C] = static_cast<std::uint8_t>(peAt);
  head[peAt] = 'P';
  head[peAt + 1] = 'E';
  head[peAt + 4] = static_cast<std::uint8_t>(machine & 0xFF);
  head[peAt + 5] = static_cast<std::uint8_t>(machine >> 8);
  return {0, head};
}

TEST(BuildMatch, ReadsTheMachineOfAnImageOnly) {
  ProgramFile truncated = Image(0x014C);
  truncated.head.resize(66);
  ProgramFile notPe = Image(0x014C);
  notPe.head[64] = 'N';
  ProgramFile pastTheEnd = Image(0x014C);
  pastTheEnd.head[0x3C] = 0xFF;
  const struct {
    const char* name;
    ProgramFile file;
    std::optional<Machine> machine;
  } cases[] = {
      {"x86", Image(0x014C), Machine::X86},
      {"x64", Image(0x8664), Machine::X64},
      {"another machine", Image(0xAA64), std::nullopt},
      {"missing", {2, {}}, std::nullopt},
      {"text", {0, {'K', 'e', 's'}}, std::nullopt},
      {"cut short in its PE header", truncated, std::nullopt},
      {"no PE signature", notPe, std::nullopt},
      {"the PE header further in", Image(0x014C, 200), Machine::X86},
      {"the PE header's offset past the end", pastTheEnd, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageMachine(c.file.head), c.machine);
  }
}

TEST(BuildMatch, NamesThePreviewToUseOnlyForTheOtherBuild) {
  const struct {
    std::optional<Machine> launcher;
    Machine own;
    std::string sentence;
  } cases[] = {
      {Machine::X86, Machine::X86, ""},
      {Machine::X64, Machine::X64, ""},
      {std::nullopt, Machine::X64, ""},
      {Machine::X86, Machine::X64,
       "This is the 64-bit LauncherPreview.exe but the disc's Launcher.exe is 32-bit: run the "
       "32-bit LauncherPreview.exe (the release's support folder, or build/win32/preview) for "
       "this disc."},
      {Machine::X64, Machine::X86,
       "This is the 32-bit LauncherPreview.exe but the disc's Launcher.exe is 64-bit: run the "
       "64-bit LauncherPreview.exe (build/win64/preview) for this disc."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OtherBuildSentence(c.launcher, c.own), c.sentence);
  }
}

}  // namespace
}  // namespace launcher::preview
