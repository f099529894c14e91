#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "preview/OwnFileList.h"
#include "tests/doubles/DrySystemFake.h"
#include "tests/doubles/FakeDiscFiles.h"
#include "tests/doubles/FakePlatform.h"

namespace launcher::preview {
namespace {

struct OwnCase {
  const char* name;
  FileListReading own;
  std::wstring changed;
  std::wstring missing;
  std::string said;                // part of the sentence; empty: none
  std::vector<std::string> holds;  // every file the check held
};

// The files the check held, in order; `stillHeld` whether all still are.
std::vector<std::string> HoldsOf(const fake::FakeDiscFiles& disc, bool& stillHeld) {
  std::vector<std::string> holds;
  stillHeld = true;
  for (const fake::Holding& holding : disc.Holdings()) {
    holds.push_back(holding.name);
    stillHeld = stillHeld && !holding.until;
  }
  return holds;
}

// The sentence, when the row expects one, holds `part`; else there is none.
void ExpectSaid(const std::optional<std::string>& said, const std::string& part) {
  if (part.empty()) {
    EXPECT_EQ(said, std::nullopt);
    return;
  }
  ASSERT_TRUE(said.has_value());
  EXPECT_NE(said->find(part), std::string::npos) << *said;
}

TEST(OwnFileList, ChecksBothLibrariesBeforeEitherLoadsAndKeepsThemHeld) {
  const OwnCase cases[] = {
      {"no file list of its own: nothing checked", NoFileList{}, L"", L"", "", {}},
      {"the listed libraries: both held to the end",
       ListedDisc(),
       L"",
       L"",
       "",
       {"WinIo.dll", "Ostrel.dll"}},
      {"another WinIo.dll: Ostrel.dll held beside it, as the launcher holds both at once",
       ListedDisc(),
       L"WinIo.dll",
       L"",
       "WinIo.dll is not the file the disc was made with (Windows error 577, by this "
       "LauncherPreview's own file list): it loads neither WinIo.dll nor Ostrel.dll.",
       {"WinIo.dll", "Ostrel.dll"}},
      {"another Ostrel.dll",
       ListedDisc(),
       L"Ostrel.dll",
       L"",
       "Ostrel.dll is not the file the disc was made with",
       {"WinIo.dll", "Ostrel.dll"}},
      {"Ostrel.dll missing", ListedDisc(), L"", L"Ostrel.dll", "Ostrel.dll", {"WinIo.dll"}},
      {"a damaged file list of its own",
       DamagedFileList{},
       L"",
       L"",
       "this LauncherPreview's own file list is damaged",
       {}},
  };
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform clock;
    fake::FakeDiscFiles disc(clock);
    PutListedDisc(disc, {c.changed, c.missing, L"", 0, 0});
    KeptFiles kept(disc);
    // It is given no libraries to call: only the disc's files.
    ExpectSaid(CheckOwnLibraries(c.own, kept), c.said);
    bool stillHeld = false;
    EXPECT_EQ(HoldsOf(disc, stillHeld), c.holds);
    // Held to the end: what was checked is what loads.
    EXPECT_TRUE(stillHeld || !c.said.empty());
  }
}

}  // namespace
}  // namespace launcher::preview
