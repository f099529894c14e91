/*
 * Runs the preview's check of its own two libraries over a fake platform and a fake disc, one
 * table row at a time. A row picks the file list and the file to change or leave out. The test
 * then compares the returned sentence and the disc's record of holds with what the row expects.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/fake/FakeDiscFiles.h"
#include "platform/fake/FakePlatform.h"
#include "preview/DrySystemFake.h"
#include "preview/OwnList.h"

namespace launcher::preview {
namespace {

// An empty `changed` or `missing` leaves the disc as listed. `holds` is in the order of holding,
// so it also shows where the check stopped.
struct OwnCase {
  const char* name;
  FileListReading own;
  std::wstring changed;
  std::wstring missing;
  std::string said;                // part of the sentence; empty: none
  std::vector<std::string> holds;  // every file the check held
};

TEST(OwnList, ChecksBothLibrariesBeforeEitherLoadsAndKeepsThemHeld) {
  const OwnCase cases[] = {
      {"no list of its own: nothing checked", NoFileList{}, L"", L"", "", {}},
      {"the listed libraries: both held to the end",
       ListedDisc(),
       L"",
       L"",
       "",
       {"WinIo.dll", "Ostrel.dll"}},
      {"another WinIo.dll: Ostrel.dll not even held",
       ListedDisc(),
       L"WinIo.dll",
       L"",
       "WinIo.dll is not the file the disc was made with (Windows error 577, by this "
       "LauncherPreview's own list): it loads neither WinIo.dll nor Ostrel.dll.",
       {"WinIo.dll"}},
      {"another Ostrel.dll",
       ListedDisc(),
       L"Ostrel.dll",
       L"",
       "Ostrel.dll is not the file the disc was made with",
       {"WinIo.dll", "Ostrel.dll"}},
      {"Ostrel.dll missing", ListedDisc(), L"", L"Ostrel.dll", "Ostrel.dll", {"WinIo.dll"}},
      {"a damaged list of its own",
       DamagedFileList{},
       L"",
       L"",
       "this LauncherPreview's own list of the disc's files is damaged",
       {}},
  };
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakePlatform system;
    fake::FakeDiscFiles disc(system);
    PutListedDisc(disc, {c.changed, c.missing, L"", 0, 0});
    // Declared after `disc`, which it refers to, and alive through the assertions below: its own
    // share of each hold outlasts the check that asked for it.
    KeptFiles kept(disc);
    const std::optional<std::string> said = CheckOwnLibraries(c.own, system, kept);
    if (c.said.empty()) {
      EXPECT_EQ(said, std::nullopt);
    } else {
      ASSERT_TRUE(said.has_value());
      EXPECT_NE(said->find(c.said), std::string::npos) << *said;
    }
    // Nothing of either library ran.
    EXPECT_TRUE(system.Reads().empty());
    std::vector<std::string> holds;
    bool stillHeld = true;
    for (const fake::Holding& holding : disc.Holdings()) {
      holds.push_back(holding.name);
      // An unset `until` is a hold not yet released; a single released one turns the flag false
      // for good.
      stillHeld = stillHeld && !holding.until;
    }
    EXPECT_EQ(holds, c.holds);
    // Held to the end: what was checked is what loads.
    if (c.said.empty()) {
      EXPECT_TRUE(stillHeld);
    }
  }
}

}  // namespace
}  // namespace launcher::preview
