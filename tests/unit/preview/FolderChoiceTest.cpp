/*
 * Checks the order in which ChooseFolder settles on a folder: the one given as an option, then the
 * program's own, then a CD root. Each row stands in for the disk with a set of folders that hold
 * the launcher, which the callback looks up, so no real drive is read. A row expects either a
 * folder with its source or an error text.
 */
#include <gtest/gtest.h>

#include <set>

#include "preview/FolderChoice.h"

namespace launcher::preview {
namespace {

struct Case {
  const char* name;
  std::optional<std::wstring> option;
  std::set<std::wstring> withLauncher;
  std::optional<ChosenFolder> chosen;  // none: the preview asks for --folder
};

void ExpectChoice(const Case& c, const std::wstring& own,
                  const std::vector<std::wstring>& cdRoots) {
  SCOPED_TRACE(c.name);
  const auto result = ChooseFolder(c.option, own, cdRoots, [&c](const std::wstring& folder) {
    return c.withLauncher.contains(folder);
  });
  // ASSERT comes before std::get because std::get on the wrong alternative throws; the failed
  // ASSERT returns from this helper only, so the remaining rows still run.
  if (!c.chosen) {
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_NE(std::get<std::string>(result).find("--folder"), std::string::npos);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<ChosenFolder>(result));
  EXPECT_EQ(std::get<ChosenFolder>(result), *c.chosen);
}

TEST(ChooseFolder, OptionThenOwnFolderThenTheOneDisc) {
  const std::wstring own = L"C:\\Release\\support\\";
  const std::vector<std::wstring> cdRoots{L"E:\\", L"F:\\"};
  const Case cases[] = {
      {"the folder given",
       L"D:\\Disc\\",
       {L"D:\\Disc\\", own},
       {{L"D:\\Disc\\", FolderSource::Option}}},
      {"a folder given without Launcher.exe is refused", L"D:\\Other\\", {own, L"E:\\"}, {}},
      {"its own folder first", {}, {own, L"E:\\"}, {{own, FolderSource::Own}}},
      {"the one disc", {}, {L"F:\\"}, {{L"F:\\", FolderSource::CdDrive}}},
      {"no disc anywhere", {}, {}, {}},
      {"two discs: which one is not guessed", {}, {L"E:\\", L"F:\\"}, {}},
  };
  for (const Case& c : cases) ExpectChoice(c, own, cdRoots);
}

}  // namespace
}  // namespace launcher::preview
