#include <gtest/gtest.h>

#include "preview/Utf8.h"

namespace launcher::preview {
namespace {

TEST(Utf8, RoundTripsEveryPlane) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},
      {L"WIN11", "WIN11"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {L"Kestrin \u00DCber",
       "Kestrin \xC3\x9C"
       "ber"},
      {L"\u20AC", "\xE2\x82\xAC"},
      {L"\uFFFF", "\xEF\xBF\xBF"},
      // A surrogate pair on Windows, one wchar_t elsewhere.
      {L"\U0001F4BF", "\xF0\x9F\x92\xBF"},
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8), c.wide);
  }
}

TEST(Utf8, ReplacesWhatIsNoCharacter) {
  const std::wstring lone(1, static_cast<wchar_t>(0xD800));
  EXPECT_EQ(ToUtf8(L"a" + lone + L"b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xEF\xBF\xBD");

  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"a\x80"
       "b",
       L"a\uFFFD"
       "b"},                // a continuation byte alone
      {"\xC3", L"\uFFFD"},  // cut short at the end
      {"\xC3"
       "A",
       L"\uFFFD"
       "A"},                                              // cut short by another character
      {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(FromUtf8(c.utf8), c.wide);
  }
}

}  // namespace
}  // namespace launcher::preview
