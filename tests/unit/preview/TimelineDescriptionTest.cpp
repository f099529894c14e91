// The timeline as the tooling describes it in JSON
// (tooling/native/TimelineDescription.h): read whole, defaults where left
// out, and each fault named by its key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tooling/native/TimelineDescription.h"

namespace launcher::timeline {
namespace {

constexpr const char* kAxis =
    R"("axis": {"origin_ms": 13441662898000.5, "origin_text": "zero", "caption": "ms after zero"})";

std::string With(const std::string& rest) { return std::string("{") + kAxis + rest + "}"; }

TEST(ReadDescription, ReadsEveryField) {
  const preview::TimelineModel model = ReadDescription(With(R"(, "width": 560, "source": "run",
    "marks": [{"ms": 1060.25, "lane": "launcher", "kind": "read", "label": "read 1",
               "detail": "reads \u201cMBModel\u201d", "placed": true}],
    "waits": [{"start_ms": 60, "wait_ms": 1000, "span_ms": 1015.5, "label": "after start 1"},
              {"start_ms": 1070, "wait_ms": 2000, "span_ms": null, "label": "after start 2"}],
    "spans": [{"start_ms": 70, "end_ms": 90, "lane": "file_list", "kind": "matches",
               "label": "hash"}])"));
  EXPECT_EQ(model.width, 560);
  EXPECT_EQ(model.source, "run");
  EXPECT_EQ(model.axis.originMs, 13441662898000.5);
  EXPECT_EQ(model.axis.originText, "zero");
  EXPECT_EQ(model.axis.caption, "ms after zero");
  ASSERT_EQ(model.marks.size(), 1U);
  const preview::TimelineMark& mark = model.marks[0];
  EXPECT_EQ(mark.ms, 1060.25);
  EXPECT_EQ(mark.lane, "launcher");
  EXPECT_EQ(mark.kind, "read");
  EXPECT_EQ(mark.label, "read 1");
  EXPECT_EQ(mark.detail, "reads \xE2\x80\x9CMBModel\xE2\x80\x9D");
  EXPECT_TRUE(mark.placed);
  ASSERT_EQ(model.waits.size(), 2U);
  EXPECT_EQ(model.waits[0].startMs, 60);
  EXPECT_EQ(model.waits[0].waitMs, 1000U);
  EXPECT_EQ(model.waits[0].spanMs, 1015.5);
  EXPECT_EQ(model.waits[0].label, "after start 1");
  EXPECT_EQ(model.waits[1].spanMs, std::nullopt);
  ASSERT_EQ(model.spans.size(), 1U);
  EXPECT_EQ(model.spans[0].startMs, 70);
  EXPECT_EQ(model.spans[0].endMs, 90);
  EXPECT_EQ(model.spans[0].lane, "file_list");
  EXPECT_EQ(model.spans[0].kind, "matches");
  EXPECT_EQ(model.spans[0].label, "hash");
}

TEST(ReadDescription, LeftOutIsItsDefault) {
  const preview::TimelineModel model = ReadDescription(
      R"({"axis": {"origin_text": "zero", "caption": "ms"},
          "marks": [{"ms": 5, "lane": "tool", "kind": "probe", "label": "Drassil.exe"}],
          "waits": [{"start_ms": 5, "wait_ms": 1000}]})");
  EXPECT_EQ(model.width, 1000);
  EXPECT_EQ(model.source, "");
  EXPECT_EQ(model.axis.originMs, 0);
  EXPECT_EQ(model.marks[0].detail, "");
  EXPECT_FALSE(model.marks[0].placed);
  EXPECT_EQ(model.waits[0].spanMs, std::nullopt);
  EXPECT_EQ(model.waits[0].label, "");
  EXPECT_TRUE(model.spans.empty());
}

TEST(ReadDescription, NamesTheKeyAtFault) {
  struct Case {
    const char* name;
    std::string json;
    const char* says;
  };
  const std::string mark = R"("ms": 5, "lane": "tool", "kind": "probe", "label": "x")";
  const std::vector<Case> cases = {
      {"not JSON", "{", "not JSON: "},
      {"not an object", "[]", "the description: an object is wanted"},
      {"a misspelt key", With(R"(, "colour": "red")"), "colour: no such key"},
      {"no axis", R"({"width": 1000})", "axis: missing"},
      {"no caption", R"({"axis": {"origin_text": "zero"}})", "axis.caption: missing"},
      {"a text as a number", With(R"(, "marks": [{)" + mark + R"(}, {"ms": "5", "lane": "tool",
         "kind": "probe", "label": "x"}])"),
       "marks[1].ms: a number is wanted"},
      {"no label", With(R"(, "marks": [{"ms": 5, "lane": "tool", "kind": "probe"}])"),
       "marks[0].label: missing"},
      {"a lane the drawing has not",
       With(R"(, "marks": [{"ms": 5, "lane": "nowhere", "kind": "probe", "label": "x"}])"),
       "marks[0].lane: no lane nowhere"},
      {"a key a mark has not", With(R"(, "marks": [{)" + mark + R"(, "colour": "red"}])"),
       "marks[0].colour: no such key"},
      {"placed as a text", With(R"(, "marks": [{)" + mark + R"(, "placed": "yes"}])"),
       "marks[0].placed: true or false is wanted"},
      {"marks as an object", With(R"(, "marks": {})"), "marks: an array is wanted"},
      {"a wait of a fraction of a ms", With(R"(, "waits": [{"start_ms": 0, "wait_ms": 1.5}])"),
       "waits[0].wait_ms: a whole number from 0 is wanted"},
      {"a wait below zero", With(R"(, "waits": [{"start_ms": 0, "wait_ms": -1}])"),
       "waits[0].wait_ms: a whole number from 0 is wanted"},
      {"a span ending before it starts",
       With(R"(, "spans": [{"start_ms": 9, "end_ms": 8, "lane": "file_list", "kind": "hash"}])"),
       "spans[0]: end_ms before start_ms"},
      {"too narrow", With(R"(, "width": 100)"), "width: a whole number from 200 is wanted"},
      {"a source that isn't text", With(R"(, "source": 1)"), "source: a string is wanted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadDescription(c.json);
      ADD_FAILURE() << "read";
    } catch (const BadDescription& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.says, 0), 0U) << error.what();
    }
  }
}

}  // namespace
}  // namespace launcher::timeline
