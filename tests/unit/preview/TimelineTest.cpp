// The drawing of a timeline (preview/Timeline.h), read back from its SVG:
// the axis each model gets, the lanes drawn, every mark and bar where its
// numbers put it, the labels' lines and edges, and the texts it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "preview/Timeline.h"

namespace launcher::preview {
namespace {

constexpr double kPlotLeft = 150;
constexpr double kTop = 36;
constexpr double kLaneHeight = 52;

// The value of `name` in the first element of `text` that has it.
std::optional<std::string> Attribute(const std::string& text, const std::string& name) {
  std::smatch found;
  if (!std::regex_search(text, found, std::regex(" " + name + "=\"([^\"]*)\""))) {
    return std::nullopt;
  }
  return found[1].str();
}

double Number(const std::string& text, const std::string& name) {
  const auto value = Attribute(text, name);
  if (!value) throw std::runtime_error("no " + name + " in " + text);
  return std::stod(*value);
}

// Each `<g class="KIND" ...>...</g>` of `svg`, whole.
std::vector<std::string> Groups(const std::string& svg, const std::string& kind) {
  std::vector<std::string> found;
  const std::string start = "<g class=\"" + kind + "\"";
  for (auto at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    found.push_back(svg.substr(at, svg.find("</g>", at) - at));
  }
  return found;
}

// The first element `<TAG ...>` of `text` whose class is `cls`, if given.
std::string Element(const std::string& text, const std::string& tag, const std::string& cls = "") {
  const std::string start = "<" + tag + (cls.empty() ? " " : " class=\"" + cls + "\"");
  const auto at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('>', at) - at + 1);
}

// The first group of each match of `pattern` in `text`.
std::vector<std::string> Captured(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex regex(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), regex);
       it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

struct Axis {
  double start;
  double end;
  double pxPerMs;
};

Axis AxisOf(const std::string& svg) {
  return {Number(svg, "data-axis-start-ms"), Number(svg, "data-axis-end-ms"),
          Number(svg, "data-px-per-ms")};
}

TimelineModel Model(std::vector<TimelineMark> marks, std::vector<TimelineWait> waits = {},
                    std::vector<TimelineSpan> spans = {}, int width = 1000) {
  TimelineModel model;
  model.axis = {0, "time zero", "ms after time zero"};
  model.width = width;
  model.marks = std::move(marks);
  model.waits = std::move(waits);
  model.spans = std::move(spans);
  return model;
}

TimelineMark At(double ms, std::string lane = "launcher", std::string label = "m") {
  return {ms, std::move(lane), "probe", std::move(label), ""};
}

void ExpectAxis(const std::string& svg, int width, double start, double end, double step) {
  const Axis axis = AxisOf(svg);
  EXPECT_DOUBLE_EQ(axis.start, start);
  EXPECT_DOUBLE_EQ(axis.end, end);
  EXPECT_NEAR(axis.pxPerMs, (width - 180) / (end - start), 1e-6);
  EXPECT_EQ(Number(svg, "data-plot-left"), kPlotLeft);
  EXPECT_EQ(Number(svg, "width"), width);
  std::vector<std::string> ticks;
  for (double ms = start; ms <= end; ms += step) ticks.push_back(std::to_string(std::lround(ms)));
  EXPECT_EQ(Captured(svg, "text-anchor=\"middle\" fill=\"#555\">(-?[0-9]+)</text>"), ticks);
}

TEST(TimelineSvg, TheAxisReachesEverythingInRoundSteps) {
  struct Case {
    const char* name;
    TimelineModel model;
    double start;
    double end;
    double step;  // between two ticks: at most 12 steps
  };
  const std::vector<Case> cases = {
      {"nothing: the first second", Model({}), 0, 1000, 100},
      {"a mark at 1200 ms: 12 steps of 100", Model({At(1200)}), 0, 1200, 100},
      {"a mark at 1201 ms: steps of 200", Model({At(1201)}), 0, 1400, 200},
      {"a wait to its end", Model({}, {{2000, 2000, std::nullopt, "w"}}), 0, 4000, 500},
      {"a wait to its span's end, when longer", Model({}, {{2000, 2000, 2500.0, "w"}}), 0, 4500,
       500},
      {"a span to its end", Model({}, {}, {{3000, 3100, "file_list", "matches", "hash"}}), 0, 3500,
       500},
      {"a mark before time zero", Model({At(-150), At(900)}), -200, 1000, 100},
      {"two minutes: steps of 20 s", Model({At(130000)}), 0, 140000, 20000},
      {"narrower: the same axis", Model({At(500)}, {}, {}, 560), 0, 1000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAxis(TimelineSvg(c.model), c.model.width, c.start, c.end, c.step);
  }
}

TEST(TimelineSvg, DrawsTheListedFilesLaneOnlyWhenSomethingStandsInIt) {
  struct Case {
    const char* name;
    TimelineModel model;
    std::vector<std::string> lanes;
    double height;
  };
  const std::vector<std::string> six = {"Launcher.exe",  "WinIo.dll",   "board-model tool",
                                        "setup program", "fixed waits", "message box"};
  std::vector<std::string> seven = six;
  seven.emplace_back("listed files");
  const std::vector<Case> cases = {
      {"nothing in it", Model({At(10), At(20, "box")}), six, kTop + 6 * kLaneHeight + 10},
      // Its labels need lines of their own: twice as high.
      {"a mark in it", Model({At(10, "file_list")}), seven, kTop + 8 * kLaneHeight + 10},
      {"only a span in it", Model({}, {}, {{10, 20, "file_list", "matches", "hash"}}), seven,
       kTop + 8 * kLaneHeight + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = TimelineSvg(c.model);
    EXPECT_EQ(Captured(svg, "<text x=\"8\" y=\"[0-9]+\" fill=\"#333\">([^<]*)</text>"), c.lanes);
    EXPECT_EQ(Number(svg, "height"), c.height);
  }
}

// Where the drawing's numbers put things: x of a time, the top of a lane.
struct Placing {
  Axis axis;
  double At(double ms) const { return kPlotLeft + (ms - axis.start) * axis.pxPerMs; }
  static double Top(const std::string& lane) {
    const std::vector<std::string> order = {"launcher", "winio", "tool",     "setup",
                                            "wait",     "box",   "file_list"};
    const auto index = std::find(order.begin(), order.end(), lane) - order.begin();
    return kTop + static_cast<double>(index) * kLaneHeight;
  }
};

void ExpectMarkAt(const std::string& mark, const Placing& placing) {
  SCOPED_TRACE(mark);
  const std::string line = Element(mark, "line");
  const double top = Placing::Top(*Attribute(mark, "data-lane"));
  EXPECT_NEAR(Number(line, "x1"), placing.At(Number(mark, "data-ms")), 0.01);
  EXPECT_EQ(Number(line, "x1"), Number(line, "x2"));
  EXPECT_EQ(Number(line, "y1"), top + 4);
  EXPECT_EQ(Number(line, "y2"), top + kLaneHeight - 4);
}

// Its span until the next event, behind its bar, when it has one.
void ExpectWaitSpan(const std::string& wait, double x, std::optional<double> spanMs,
                    const Placing& placing) {
  const std::string span = Element(wait, "rect", "wait-span");
  EXPECT_EQ(*Attribute(wait, "data-span-ms"), spanMs ? "1015.000" : "");
  EXPECT_EQ(span.empty(), !spanMs);
  if (!spanMs) return;
  EXPECT_NEAR(Number(span, "x"), x, 0.01);
  EXPECT_NEAR(Number(span, "width"), *spanMs * placing.axis.pxPerMs, 0.01);
}

void ExpectWaitAt(const std::string& wait, std::size_t index, std::optional<double> spanMs,
                  const Placing& placing, int width) {
  SCOPED_TRACE(wait);
  const std::string bar = Element(wait, "rect", "wait-bar");
  EXPECT_NEAR(Number(bar, "x"), placing.At(Number(wait, "data-start-ms")), 0.01);
  EXPECT_NEAR(Number(bar, "width"), Number(wait, "data-wait-ms") * placing.axis.pxPerMs, 0.01);
  // Each next wait a row lower, so two in a row never cover each other.
  EXPECT_EQ(Number(bar, "y"), Placing::Top("wait") + 11 + static_cast<double>(index % 2) * 20);
  EXPECT_LE(Number(bar, "x") + Number(bar, "width"), width);
  ExpectWaitSpan(wait, Number(bar, "x"), spanMs, placing);
}

void ExpectSpanAt(const std::string& span, const Placing& placing) {
  SCOPED_TRACE(span);
  const std::string bar = Element(span, "rect", "span-bar");
  const double start = Number(span, "data-start-ms");
  EXPECT_NEAR(Number(bar, "x"), placing.At(start), 0.01);
  EXPECT_NEAR(Number(bar, "width"), (Number(span, "data-end-ms") - start) * placing.axis.pxPerMs,
              0.01);
  EXPECT_EQ(Number(bar, "y"), Placing::Top("file_list") + 16);
  // Thinner than a pixel, its outline keeps it in sight.
  EXPECT_EQ(*Attribute(bar, "stroke-width"), "1");
}

TEST(TimelineSvg, EveryMarkAndBarStandsWhereItsNumbersPutIt) {
  // One of each lane, near marks, a wait with and one without its span, a
  // span of less than a pixel, and a time past the first second.
  const TimelineModel model =
      Model({At(40, "launcher", "gate"), At(45, "launcher", "edition"), At(50, "winio", "init"),
             At(60, "tool", "Drassil.exe"), At(1060, "launcher", "read 1"),
             At(1075, "setup", "Kestrin_64.exe"), At(2090, "box", "message box"),
             At(55, "file_list", "Kestrin_64.exe ✓"), At(2600, "launcher", "exit")},
            {{60, 1000, 1015.0, "after start 1"}, {1070, 2000, std::nullopt, "after start 2"}},
            {{70, 90, "file_list", "matches", "hash"}, {57, 57.4, "file_list", "matches", "hash"}});
  const std::string svg = TimelineSvg(model);
  const Placing placing{AxisOf(svg)};
  const auto marks = Groups(svg, "mark");
  ASSERT_EQ(marks.size(), model.marks.size());
  for (const std::string& mark : marks) ExpectMarkAt(mark, placing);
  const auto waits = Groups(svg, "wait");
  ASSERT_EQ(waits.size(), model.waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    ExpectWaitAt(waits[i], i, model.waits[i].spanMs, placing, model.width);
  }
  const auto spans = Groups(svg, "span");
  ASSERT_EQ(spans.size(), model.spans.size());
  for (const std::string& span : spans) ExpectSpanAt(span, placing);
}

TEST(TimelineSvg, PutsALabelOnTheNextLineOfItsLaneOrEndsItAtItsMark) {
  struct Case {
    const char* name;
    TimelineModel model;
    int level;        // the last mark's label's line in its lane
    bool endsAtMark;  // its label runs leftwards from its mark
  };
  // At 0.82 px a ms from 0 ms; a label is 7 px a character and 8 px apart.
  const std::vector<Case> cases = {
      {"far enough apart", Model({At(0, "tool", "abc"), At(40, "tool", "abc")}), 0, false},
      {"too close", Model({At(0, "tool", "abc"), At(35, "tool", "abc")}), 1, false},
      {"as close, in another lane", Model({At(0, "tool", "abc"), At(35, "setup", "abc")}), 0,
       false},
      {"three close", Model({At(0, "tool", "a"), At(5, "tool", "b"), At(10, "tool", "c")}), 2,
       false},
      {"the first line free again",
       Model({At(0, "tool", "a"), At(5, "tool", "b"), At(30, "tool", "c")}), 0, false},
      // 16 characters but 18 bytes: 131 px apart is enough for 16 (120 px)
      // and not for 18 (134 px).
      {"characters counted, not bytes",
       Model({At(0, "file_list", "Kestrin_64.exe ✓"), At(160, "file_list", "Kestrin_64.exe ✓")}), 0,
       false},
      {"in order of time, whatever the order given",
       Model({At(35, "tool", "abc"), At(0, "tool", "abc")}), 1, false},
      {"past the right edge", Model({At(1000, "launcher", "exit")}), 0, true},
      {"short of it", Model({At(900, "launcher", "exit")}), 0, false},
      {"a long one short of the edge", Model({At(900, "launcher", "launcher ended")}), 0, false},
      {"the same past the edge of a narrower drawing",
       Model({At(900, "launcher", "launcher ended")}, {}, {}, 560), 0, true},
      {"nine at once: the eighth line at most",
       Model({At(0), At(0), At(0), At(0), At(0), At(0), At(0), At(0), At(0)}), 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marks = Groups(TimelineSvg(c.model), "mark");
    ASSERT_FALSE(marks.empty());
    const std::string& last = marks.back();
    const std::string text = Element(last, "text");
    const double x = Number(Element(last, "line"), "x1");
    const double top = Number(Element(last, "line"), "y1") - 4;
    EXPECT_EQ(Number(text, "y"), top + 30 + 13 * c.level);
    EXPECT_EQ(Attribute(text, "text-anchor").has_value(), c.endsAtMark);
    EXPECT_NEAR(Number(text, "x"), c.endsAtMark ? x - 4 : x + 4, 0.01);
  }
}

TEST(TimelineSvg, CarriesItsTextsAndNumbersAsTheProbeReadsThem) {
  TimelineModel model =
      Model({{1060, "launcher", "read", "read 1", "reads \"MBModel\" <placed>", true},
             {1075, "setup", "setup", "Kestrin_64.exe & co", ""}},
            {{60, 1000, 1015.4, "after start 1"}, {1070, 2000, std::nullopt, "after start 2"}},
            {{70, 90, "file_list", "matches", "Kestrin_64.exe: hash, 20 ms"}});
  model.axis = {13441662898000.0, "Launcher.exe's process created",
                "ms after time zero (Launcher.exe's process created)"};
  model.source = "run";
  const std::string svg = TimelineSvg(model);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> holds = {
      {"time zero on its own clock", "data-origin-ms=\"13441662898000.000\""},
      {"whose", "data-source=\"run\""},
      {"what time zero is", "<title>Launcher.exe&#x27;s process created = 0 ms</title>"},
      {"the caption", ">ms after time zero (Launcher.exe&#x27;s process created)</text>"},
      {"a placed mark, dashed",
       "<g class=\"mark\" data-kind=\"read\" data-lane=\"launcher\" data-label=\"read 1\" "
       "data-ms=\"1060.000\" data-placed=\"true\">"},
      {"its detail as its title",
       "<title>1060 ms: reads &quot;MBModel&quot; &lt;placed&gt;</title>"},
      {"its dashes", "stroke-width=\"2\" stroke-dasharray=\"3,2\"/>"},
      {"a read's diamond", "l5,6 l-5,6 l-5,-6 z\" fill=\"#b15928\"/>"},
      {"a label escaped", "data-label=\"Kestrin_64.exe &amp; co\" data-ms=\"1075.000\">"},
      {"no detail: the label as its title", "<title>1075 ms: Kestrin_64.exe &amp; co</title>"},
      {"the setup program's colour", "r=\"4\" fill=\"#ff7f00\"/>"},
      {"a wait's span",
       "<title>after start 1: 1000 ms fixed, 1015 ms until the next event</title>"},
      {"its span's number", "data-span-ms=\"1015.400\""},
      {"a wait without", "<title>after start 2: 2000 ms fixed</title>"},
      {"a span",
       "<g class=\"span\" data-kind=\"matches\" data-lane=\"file_list\" "
       "data-start-ms=\"70.000\" data-end-ms=\"90.000\">"},
      {"its title", "<title>70 to 90 ms: Kestrin_64.exe: hash, 20 ms</title>"},
  };
  for (const Case& c : holds) {
    EXPECT_NE(svg.find(c.text), std::string::npos) << c.name << ": " << c.text << "\n" << svg;
  }
  EXPECT_EQ(svg.find("data-placed", svg.find("data-ms=\"1075.000\"")), std::string::npos);
  EXPECT_EQ(TimelineSvg(Model({})).find("data-source"), std::string::npos)
      << "no source: no data-source";
}

bool Refused(const TimelineModel& model) {
  try {
    TimelineSvg(model);
  } catch (const std::invalid_argument&) {
    return true;
  }
  return false;
}

TEST(TimelineSvg, RefusesALaneItHasNotAndNoRoomForItsPlot) {
  struct Case {
    const char* name;
    TimelineModel model;
  };
  const std::vector<Case> cases = {
      {"a mark", Model({At(0, "nowhere")})},
      {"a span", Model({}, {}, {{0, 1, "Launcher.exe", "matches", "hash"}})},
      {"180 px: the plot's margins alone", Model({}, {}, {}, 180)},
  };
  for (const Case& c : cases) EXPECT_TRUE(Refused(c.model)) << c.name;
  EXPECT_TRUE(IsTimelineLane("file_list"));
  EXPECT_FALSE(IsTimelineLane("listed files"));
}

TEST(TimelineLegend, KeysTheColoursTheDrawingUses) {
  struct Case {
    bool withFileList;
    std::size_t items;
    const char* last;
  };
  for (const Case& c : std::vector<Case>{{false, 9, "#000000\"></i>launcher ended</span></p>"},
                                         {true, 12, "#6a3d9a\"></i>its hash</span></p>"}}) {
    const std::string legend = TimelineLegend(c.withFileList);
    std::size_t items = 0;
    for (auto at = legend.find("<span>"); at != std::string::npos;
         at = legend.find("<span>", at + 1)) {
      ++items;
    }
    EXPECT_EQ(items, c.items);
    EXPECT_TRUE(legend.starts_with("<p class=\"legend\"><span><i style=\"background:#2171b5\">"));
    EXPECT_TRUE(legend.ends_with(c.last)) << legend;
  }
}

}  // namespace
}  // namespace launcher::preview
