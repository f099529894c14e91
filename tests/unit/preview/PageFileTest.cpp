/*
 * Checks the two decisions behind writing the HTML page, as plain functions of what Windows
 * answered, so no file is touched. AfterCreate judges the result of trying to create a new file;
 * when it says OpenExisting, AfterOpenExisting judges what was found at that name. Refusals are
 * compared as whole sentences.
 */
#include <gtest/gtest.h>

#include <string>

#include "preview/PageFile.h"

namespace launcher::preview {
namespace {

constexpr std::wstring_view kPage = L"C:\\QA\\run.html";

TEST(PageFile, CreatesANewFileAndOpensAnExistingOneOnlyWhenAsked) {
  struct Row {
    const char* name;
    std::uint32_t createError;  // what CREATE_NEW answered
    bool replace;
    PageDecision expected;
  };
  // Error 0 means the file was created, so --replace has no effect. Windows reports an existing
  // name as 80 (file exists) or 183 (already exists), and --replace turns both into OpenExisting;
  // other errors, such as 3 or 5, are refused, and with 3 even --replace does not help.
  const Row rows[] = {
      {"created", 0, false, {PageStep::Write, ""}},
      {"created, --replace not needed", 0, true, {PageStep::Write, ""}},
      // A link planted at the name is the name's file, so it exists.
      {"there already",
       80,
       false,
       {PageStep::Refuse,
        "the HTML page is not written: C:\\QA\\run.html is there already (--replace writes over "
        "a file)"}},
      {"there already, --replace", 80, true, {PageStep::OpenExisting, ""}},
      {"there already as 183, --replace", 183, true, {PageStep::OpenExisting, ""}},
      {"no such folder, --replace",
       3,
       true,
       {PageStep::Refuse,
        "the HTML page is not written: C:\\QA\\run.html could not be created (Windows error 3)"}},
      {"denied",
       5,
       false,
       {PageStep::Refuse,
        "the HTML page is not written: C:\\QA\\run.html could not be created (Windows error 5)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AfterCreate(kPage, row.createError, row.replace), row.expected);
  }
}

TEST(PageFile, WritesOverOnlyAPlainFileWithOneName) {
  struct Row {
    const char* name;
    // In order: whether it is a reparse point, whether it is a folder, and how many names (hard
    // links) the file has.
    ExistingPage existing;
    PageDecision expected;
  };
  const std::string refused = "the HTML page is not written: C:\\QA\\run.html ";
  // The junction row sets both flags, which fixes the order of the checks: link before folder. A
  // plain file has exactly one name, its own.
  const Row rows[] = {
      {"a plain file", {false, false, 1}, {PageStep::Write, ""}},
      {"a symbolic link to a file",
       {true, false, 1},
       {PageStep::Refuse,
        refused + "is a link (a reparse point), which the preview never writes through"}},
      // A link to a folder, or a junction, is a folder with a reparse point:
      // the link is what's said.
      {"a junction",
       {true, true, 1},
       {PageStep::Refuse,
        refused + "is a link (a reparse point), which the preview never writes through"}},
      {"a folder", {false, true, 1}, {PageStep::Refuse, refused + "is a folder"}},
      {"a hard link to another name",
       {false, false, 2},
       {PageStep::Refuse,
        refused + "has 2 names (hard links), and the page would show under each; delete it "
                  "first"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AfterOpenExisting(kPage, row.existing), row.expected);
  }
}

}  // namespace
}  // namespace launcher::preview
