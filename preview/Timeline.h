// The one drawing of a launcher run as an SVG timeline on a millisecond axis:
// lanes, colours, marks, wait bars and data attributes. LauncherPreview's
// --html draws its branches with it (preview/HtmlReport.h), and the tooling's
// pages draw observed runs with it through the host program timeline_svg
// (tooling/native), so one browser probe measures both. The model knows
// nothing of branches or logs: each side turns what it has into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::preview {

// Every text below is UTF-8; every time is ms after time zero.
// Lanes, top to bottom: launcher, winio, tool, setup, wait, box, file_list (drawn
// only when something stands in it).
struct TimelineMark {
  double ms = 0;
  std::string lane;
  std::string kind;  // its colour: gate, edition, probe, read, restart, call, ...
  std::string label;
  std::string detail;   // its tooltip; the label when empty
  bool placed = false;  // where the launcher must have done it, not seen: dashed
};

// A fixed wait of the launcher: it sleeps `waitMs` from `startMs`.
struct TimelineWait {
  double startMs = 0;
  std::uint32_t waitMs = 0;
  std::optional<double> spanMs;  // until the next event seen, when there was one
  std::string label;
};

// Something that went on from `startMs` to `endMs` in a lane, such as a
// listed file's hash.
struct TimelineSpan {
  double startMs = 0;
  double endMs = 0;
  std::string lane;
  std::string kind;
  std::string label;
};

struct TimelineAxis {
  double originMs = 0;     // time zero on its own clock
  std::string originText;  // what time zero is
  std::string caption;     // above the axis
};

struct TimelineModel {
  TimelineAxis axis;
  std::string source;  // data-source ("run", "prediction"); none when empty
  int width = 1000;
  std::vector<TimelineMark> marks;
  std::vector<TimelineWait> waits;
  std::vector<TimelineSpan> spans;
};

// Whether `lane` is one the drawing has.
bool IsTimelineLane(std::string_view lane);
// Throws std::invalid_argument for a lane it doesn't have, or a width too
// narrow for its plot.
std::string TimelineSvg(const TimelineModel& timeline);
// The colours' key as an HTML paragraph; `withFileList` adds the listed files'.
std::string TimelineLegend(bool withFileList);
// UTF-8 `text` safe inside an element or a quoted attribute.
std::string HtmlText(std::string_view text);

}  // namespace launcher::preview
