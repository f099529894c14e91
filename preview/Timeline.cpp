#include "preview/Timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

namespace launcher::preview {
namespace {

struct Lane {
  std::string_view id;
  const char* name;
};
constexpr std::array<Lane, 7> kLanes{
    {{"launcher", "Launcher.exe"},
     {"winio", "WinIo.dll"},
     {"tool", "board-model tool"},
     {"setup", "setup program"},
     {"wait", "fixed waits"},
     {"box", "message box"},
     // Only where the launcher carries a file list and its run was traced.
     {"file_list", "listed files"}}};

constexpr const char* kWaitColour = "#2171b5";
constexpr const char* kWaitSpanColour = "#c6dbef";
constexpr const char* kHashColour = "#6a3d9a";

const char* Colour(std::string_view kind) {
  static const std::map<std::string_view, const char*> colours{
      {"gate", "#6a3d9a"},   {"edition", "#1f78b4"}, {"probe", "#33a02c"},
      {"read", "#b15928"},   {"restart", "#e31a1c"}, {"call", "#1f78b4"},
      {"setup", "#ff7f00"},  {"exit", "#000000"},    {"box", "#e31a1c"},
      {"model", "#b15928"},  {"matches", "#33a02c"}, {"differs", "#e31a1c"},
      {"unused", "#888888"}, {"hash", kHashColour}};
  const auto found = colours.find(kind);
  return found == colours.end() ? "#333" : found->second;
}

// Rounds to the given places and does not switch to an exponent for large values, so 1000 with
// three places gives 1000.000.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Picks the smallest listed step that cuts the span into at most 12 parts. For 5250 ms, 250 would
// give 21 parts and 500 gives 10.5, so the step is 500. Spans above 600000 ms fall through to
// 100000.
double NiceStep(double span) {
  for (const double step : {100, 200, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000}) {
    if (span / step <= 12) return step;
  }
  return 100000;
}

// A label's width is guessed from its characters, not its UTF-8 bytes.
double LabelWidth(std::string_view label) {
  const auto characters = std::count_if(label.begin(), label.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  });
  return 7.0 * static_cast<double>(characters);
}

bool Used(const TimelineModel& timeline, std::string_view lane) {
  return std::any_of(timeline.marks.begin(), timeline.marks.end(),
                     [&](const TimelineMark& m) { return m.lane == lane; }) ||
         std::any_of(timeline.spans.begin(), timeline.spans.end(),
                     [&](const TimelineSpan& s) { return s.lane == lane; });
}

std::string Number(double value) { return Fixed(value, 0); }

constexpr double kPlotLeft = 150;
constexpr double kPlotRight = 30;
constexpr double kTop = 36;
constexpr double kLaneHeight = 52;

// Where everything goes: the axis, in round steps, and each lane drawn.
struct Plot {
  double width = 0;
  double start = 0;
  double end = 1000;
  double step = 0;
  double scale = 0;
  std::vector<std::pair<const Lane*, double>> lanes;  // each drawn, with its top
  double height = kTop;

  double Px(double ms) const { return kPlotLeft + (ms - start) * scale; }
  std::string X(double ms) const { return Fixed(Px(ms), 2); }
  double Top(std::string_view lane) const {
    return std::find_if(lanes.begin(), lanes.end(),
                        [&](const auto& l) { return l.first->id == lane; })
        ->second;
  }
};

void CheckLanes(const TimelineModel& timeline) {
  for (const TimelineMark& mark : timeline.marks) {
    if (!IsTimelineLane(mark.lane)) throw std::invalid_argument("no lane " + mark.lane);
  }
  for (const TimelineSpan& span : timeline.spans) {
    if (!IsTimelineLane(span.lane)) throw std::invalid_argument("no lane " + span.lane);
  }
}

Plot PlotOf(const TimelineModel& timeline) {
  Plot plot;
  plot.width = static_cast<double>(timeline.width);
  if (plot.width <= kPlotLeft + kPlotRight) {
    throw std::invalid_argument("a timeline " + std::to_string(timeline.width) +
                                " px wide leaves no room for its plot");
  }
  CheckLanes(timeline);
  const auto reach = [&](double ms) {
    plot.start = std::min(plot.start, ms);
    plot.end = std::max(plot.end, ms);
  };
  for (const TimelineMark& mark : timeline.marks) reach(mark.ms);
  for (const TimelineWait& wait : timeline.waits) {
    reach(wait.startMs + std::max(static_cast<double>(wait.waitMs), wait.spanMs.value_or(0)));
  }
  for (const TimelineSpan& span : timeline.spans) reach(span.endMs);
  plot.step = NiceStep(plot.end - plot.start);
  plot.start = std::floor(plot.start / plot.step) * plot.step;
  plot.end = std::ceil(plot.end / plot.step) * plot.step;
  plot.scale = (plot.width - kPlotLeft - kPlotRight) / (plot.end - plot.start);
  // The listed files are held close together: their labels need lines of
  // their own.
  for (const Lane& lane : kLanes) {
    if (lane.id == "file_list" && !Used(timeline, lane.id)) continue;
    plot.lanes.emplace_back(&lane, plot.height);
    plot.height += lane.id == "file_list" ? 2 * kLaneHeight : kLaneHeight;
  }
  plot.height += 10;
  return plot;
}

std::string Head(const TimelineModel& timeline, const Plot& plot) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"timeline\" width=\"" +
                    Number(plot.width) + "\" height=\"" + Number(plot.height) +
                    "\" viewBox=\"0 0 " + Number(plot.width) + " " + Number(plot.height) +
                    "\" data-origin-ms=\"" + Fixed(timeline.axis.originMs, 3) +
                    "\" data-axis-start-ms=\"" + Fixed(plot.start, 3) + "\" data-axis-end-ms=\"" +
                    Fixed(plot.end, 3) + "\" data-px-per-ms=\"" + Fixed(plot.scale, 6) +
                    "\" data-plot-left=\"" + Number(kPlotLeft) + "\"";
  if (!timeline.source.empty()) out += " data-source=\"" + HtmlText(timeline.source) + "\"";
  out += " font-family=\"sans-serif\" font-size=\"11\">\n";
  out += "<title>" + HtmlText(timeline.axis.originText) + " = 0 ms</title>\n";
  for (std::size_t i = 0; i < plot.lanes.size(); ++i) {
    const auto& [lane, y] = plot.lanes[i];
    out += "<rect x=\"0\" y=\"" + Number(y) + "\" width=\"" + Number(plot.width) + "\" height=\"" +
           Number(lane->id == "file_list" ? 2 * kLaneHeight : kLaneHeight) + "\" fill=\"" +
           (i % 2 != 0 ? "#f6f6f6" : "#ffffff") + "\"/>\n";
    out += "<text x=\"8\" y=\"" + Number(y + kLaneHeight / 2 + 4) + "\" fill=\"#333\">" +
           lane->name + "</text>\n";
  }
  for (double tick = plot.start; tick <= plot.end + 1e-6; tick += plot.step) {
    out += "<line class=\"tick\" x1=\"" + plot.X(tick) + "\" y1=\"" + Number(kTop - 6) +
           "\" x2=\"" + plot.X(tick) + "\" y2=\"" + Number(plot.height - 10) +
           "\" stroke=\"#ddd\"/>\n";
    out += "<text x=\"" + plot.X(tick) + "\" y=\"" + Number(kTop - 10) +
           "\" text-anchor=\"middle\" fill=\"#555\">" + Number(tick) + "</text>\n";
  }
  return out + "<text x=\"" + Number(kPlotLeft) + "\" y=\"12\" fill=\"#555\">" +
         HtmlText(timeline.axis.caption) + "</text>\n";
}

// Each next wait a row lower, so two in a row never cover each other.
std::string Waits(const std::vector<TimelineWait>& waits, const Plot& plot) {
  std::string out;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const TimelineWait& wait = waits[i];
    const double row = plot.Top("wait") + 8 + static_cast<double>(i % 2) * 20;
    const std::string waitMs = std::to_string(wait.waitMs);
    out += "<g class=\"wait\" data-start-ms=\"" + Fixed(wait.startMs, 3) + "\" data-wait-ms=\"" +
           waitMs + "\" data-span-ms=\"" + (wait.spanMs ? Fixed(*wait.spanMs, 3) : "") + "\">\n";
    out += "<title>" + HtmlText(wait.label) + ": " + waitMs + " ms fixed";
    if (wait.spanMs) out += ", " + Number(*wait.spanMs) + " ms until the next event";
    out += "</title>\n";
    if (wait.spanMs) {
      out += "<rect class=\"wait-span\" x=\"" + plot.X(wait.startMs) + "\" y=\"" + Number(row) +
             "\" width=\"" + Fixed(*wait.spanMs * plot.scale, 2) + "\" height=\"16\" fill=\"" +
             kWaitSpanColour + "\"/>\n";
    }
    out += "<rect class=\"wait-bar\" x=\"" + plot.X(wait.startMs) + "\" y=\"" + Number(row + 3) +
           "\" width=\"" + Fixed(wait.waitMs * plot.scale, 2) + "\" height=\"10\" fill=\"" +
           kWaitColour + "\"/>\n";
    out += "<text x=\"" + Fixed(plot.Px(wait.startMs) + 4, 2) + "\" y=\"" + Number(row + 12) +
           "\" fill=\"#fff\" font-size=\"9\">" + waitMs + " ms</text>\n</g>\n";
  }
  return out;
}

std::string Spans(const std::vector<TimelineSpan>& spans, const Plot& plot) {
  std::string out;
  for (const TimelineSpan& span : spans) {
    const double y0 = plot.Top(span.lane);
    out += "<g class=\"span\" data-kind=\"" + HtmlText(span.kind) + "\" data-lane=\"" + span.lane +
           "\" data-start-ms=\"" + Fixed(span.startMs, 3) + "\" data-end-ms=\"" +
           Fixed(span.endMs, 3) + "\">\n";
    out += "<title>" + Number(span.startMs) + " to " + Number(span.endMs) +
           " ms: " + HtmlText(span.label) + "</title>\n";
    // A bar of a few ms is thinner than a pixel: its outline keeps it in sight.
    out += "<rect class=\"span-bar\" x=\"" + plot.X(span.startMs) + "\" y=\"" + Number(y0 + 16) +
           "\" width=\"" + Fixed((span.endMs - span.startMs) * plot.scale, 2) +
           "\" height=\"8\" fill=\"" + kHashColour + "\" stroke=\"" + kHashColour +
           "\" stroke-width=\"1\"/>\n</g>\n";
  }
  return out;
}

std::string Mark(const TimelineMark& mark, double mx, double y0, int level, double width) {
  const std::string colour = Colour(mark.kind);
  std::string out = "<g class=\"mark\" data-kind=\"" + HtmlText(mark.kind) + "\" data-lane=\"" +
                    mark.lane + "\" data-label=\"" + HtmlText(mark.label) + "\" data-ms=\"" +
                    Fixed(mark.ms, 3) + "\"" + (mark.placed ? " data-placed=\"true\"" : "") + ">\n";
  out += "<title>" + Number(mark.ms) +
         " ms: " + HtmlText(mark.detail.empty() ? mark.label : mark.detail) + "</title>\n";
  out += "<line x1=\"" + Fixed(mx, 2) + "\" y1=\"" + Number(y0 + 4) + "\" x2=\"" + Fixed(mx, 2) +
         "\" y2=\"" + Number(y0 + kLaneHeight - 4) + "\" stroke=\"" + colour +
         "\" stroke-width=\"2\"" + (mark.placed ? " stroke-dasharray=\"3,2\"" : "") + "/>\n";
  // Symbols above the labels, so a near mark's symbol never covers a label.
  if (mark.kind == "read") {
    out += "<path d=\"M" + Fixed(mx, 2) + "," + Number(y0 + 4) + " l5,6 l-5,6 l-5,-6 z\" fill=\"" +
           colour + "\"/>\n";
  } else {
    out += "<circle cx=\"" + Fixed(mx, 2) + "\" cy=\"" + Number(y0 + 10) + "\" r=\"4\" fill=\"" +
           colour + "\"/>\n";
  }
  // A label that would run past the right edge ends at its mark instead.
  const bool atEdge = mx + LabelWidth(mark.label) + 4 > width;
  out += "<text x=\"";
  out += atEdge ? Fixed(mx - 4, 2) + "\" text-anchor=\"end" : Fixed(mx + 4, 2);
  out += "\" y=\"" + Number(y0 + 30 + 13 * level) + "\" fill=\"" + colour + "\">";
  return out + HtmlText(mark.label) + "</text>\n</g>\n";
}

// In order of time; labels of marks close together go to the next line of
// their lane.
std::string Marks(const std::vector<TimelineMark>& given, const Plot& plot) {
  std::vector<const TimelineMark*> marks;
  marks.reserve(given.size());
  for (const TimelineMark& mark : given) marks.push_back(&mark);
  std::stable_sort(marks.begin(), marks.end(),
                   [](const TimelineMark* a, const TimelineMark* b) { return a->ms < b->ms; });
  std::map<std::pair<std::string, int>, double> lastX;
  std::string out;
  for (const TimelineMark* mark : marks) {
    const double mx = plot.Px(mark->ms);
    int level = 0;
    while (level < 7) {
      const auto found = lastX.find({mark->lane, level});
      if (found == lastX.end() || mx - found->second > LabelWidth(mark->label) + 8) break;
      ++level;
    }
    lastX[{mark->lane, level}] = mx;
    out += Mark(*mark, mx, plot.Top(mark->lane), level, plot.width);
  }
  return out;
}

}  // namespace

bool IsTimelineLane(std::string_view lane) {
  return std::any_of(kLanes.begin(), kLanes.end(), [&](const Lane& l) { return l.id == lane; });
}

// Works in one pass, so the ampersands it writes are not escaped again. Both kinds of quote are
// replaced, which lets the result stand inside an attribute as well as between tags. UTF-8
// sequences pass through unchanged, because the replaced characters are all ASCII.
std::string HtmlText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string TimelineSvg(const TimelineModel& timeline) {
  const Plot plot = PlotOf(timeline);
  return Head(timeline, plot) + Waits(timeline.waits, plot) + Spans(timeline.spans, plot) +
         Marks(timeline.marks, plot) + "</svg>";
}

std::string TimelineLegend(bool withFileList) {
  std::vector<std::pair<const char*, const char*>> items{
      {kWaitColour, "fixed wait"},
      {kWaitSpanColour, "until the next event"},
      {Colour("gate"), "gate"},
      {Colour("edition"), "edition / WinIo.dll call"},
      {Colour("probe"), "probe start"},
      {Colour("read"), "MBModel recorded / read (placed)"},
      {Colour("restart"), "tool started again / box"},
      {Colour("setup"), "setup program"},
      {Colour("exit"), "launcher ended"}};
  if (withFileList) {
    items.insert(items.end(), {{Colour("matches"), "listed file held: matches"},
                               {Colour("differs"), "listed file held: differs"},
                               {kHashColour, "its hash"}});
  }
  std::string out = "<p class=\"legend\">";
  for (const auto& [colour, text] : items) {
    out += std::string("<span><i style=\"background:") + colour + "\"></i>" + HtmlText(text) +
           "</span>";
  }
  return out + "</p>";
}

}  // namespace launcher::preview
