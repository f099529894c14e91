#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "preview/CommandLine.h"

namespace launcher::preview {
namespace {

struct Case {
  std::vector<std::wstring_view> arguments;
  bool accepted;
  bool json;
  std::optional<std::wstring> folder;
  std::optional<std::wstring> html = std::nullopt;
  bool replace = false;
};

void ExpectParsed(const Case& c) {
  std::wstring shown;
  for (const std::wstring_view argument : c.arguments)
    shown += L"[" + std::wstring(argument) + L"]";
  SCOPED_TRACE(testing::PrintToString(shown));
  const auto options = ParseCommandLine(c.arguments);
  ASSERT_EQ(options.has_value(), c.accepted);
  if (!options) return;
  EXPECT_FALSE(options->help);
  EXPECT_EQ(options->json, c.json);
  EXPECT_EQ(options->folder, c.folder);
  EXPECT_EQ(std::pair(options->html, options->replace), std::pair(c.html, c.replace));
}

TEST(ParseCommandLine, TakesJsonOneFolderOneHtmlFileAndNothingElse) {
  const Case cases[] = {
      {{}, true, false, std::nullopt},
      {{L"--json"}, true, true, std::nullopt},
      {{L"--folder", L"D:\\"}, true, false, L"D:\\"},
      {{L"--folder", L"..\\disc", L"--json"}, true, true, L"..\\disc"},
      // The folder's text is taken as it is, even when it looks like an option.
      {{L"--folder", L"--json"}, true, false, L"--json"},
      {{L"--folder"}, false, false, std::nullopt},
      {{L"--folder", L""}, false, false, std::nullopt},
      {{L"--folder", L"D:\\", L"--folder", L"E:\\"}, false, false, std::nullopt},
      {{L"--json", L"--json"}, false, false, std::nullopt},
      {{L"D:\\"}, false, false, std::nullopt},
      {{L"--JSON"}, false, false, std::nullopt},
      {{L"--folder=D:\\"}, false, false, std::nullopt},
      {{L"--html", L"C:\\QA\\run.html", L"--json"}, true, true, std::nullopt, L"C:\\QA\\run.html"},
      {{L"--html"}, false, false, std::nullopt},
      {{L"--html", L"a.html", L"--html", L"b.html"}, false, false, std::nullopt},
      // --replace only for the page, and once.
      {{L"--html", L"a.html", L"--replace"}, true, false, std::nullopt, L"a.html", true},
      {{L"--replace", L"--html", L"a.html"}, true, false, std::nullopt, L"a.html", true},
      {{L"--replace"}, false, false, std::nullopt},
      {{L"--replace", L"--json"}, false, false, std::nullopt},
      {{L"--html", L"a.html", L"--replace", L"--replace"}, false, false, std::nullopt},
      {{L"--html", L"--replace"}, true, false, std::nullopt, L"--replace"},
  };
  for (const auto& c : cases) ExpectParsed(c);
}

TEST(ParseCommandLine, AsksForHelp) {
  for (const std::wstring_view argument : {L"--help", L"/?"}) {
    const std::vector<std::wstring_view> arguments{argument};
    const auto options = ParseCommandLine(arguments);
    ASSERT_TRUE(options.has_value());
    EXPECT_TRUE(options->help);
  }
}

}  // namespace
}  // namespace launcher::preview
