/*
 * Draws one branch's steps as an SVG time axis with lanes, and wraps a body in an HTML page. Place
 * splits the steps into marks, which are instants, and waits, which have a length. TimelineSvg
 * fits the axis to both, turns milliseconds into pixels with a single scale, and writes lanes,
 * ticks, waits and marks in that order, since later shapes cover earlier ones. Step texts stay raw
 * until they are written, when HtmlText escapes them.
 */
#include "preview/Timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "launcher/ModelProbes.h"
#include "preview/Utf8.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

struct Lane {
  const char* id;
  const char* name;
};
// Listed from top to bottom. A mark names its lane by the id here, and the drawing's height and
// row positions follow from this array, so the order can change without touching Place.
constexpr std::array<Lane, 6> kLanes{{{"launcher", "Launcher.exe"},
                                      {"winio", "WinIo.dll"},
                                      {"tool", "board-model tool"},
                                      {"setup", "setup program"},
                                      {"wait", "fixed waits"},
                                      {"box", "message box"}}};

const char* Colour(std::string_view kind) {
  static const std::map<std::string_view, const char*> colours{
      {"gate", "#6a3d9a"},    {"edition", "#1f78b4"}, {"probe", "#33a02c"}, {"read", "#b15928"},
      {"restart", "#e31a1c"}, {"call", "#1f78b4"},    {"setup", "#ff7f00"}, {"exit", "#000000"},
      {"box", "#e31a1c"},     {"model", "#b15928"}};
  const auto found = colours.find(kind);
  // A kind without an entry is drawn in dark grey instead of failing.
  return found == colours.end() ? "#333" : found->second;
}

// An instant on the axis: `lane` picks the row, `kind` the colour and shape, `label` is the text
// beside it and `detail` its tooltip.
struct Mark {
  double ms;
  std::string lane;
  std::string kind;
  std::string label;
  std::string detail;
};

struct Wait {
  double startMs;
  std::uint32_t waitMs;
  std::string label;
};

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

// The steps as the report's marks and waits.
void Place(const Branch& branch, std::vector<Mark>& marks, std::vector<Wait>& waits) {
  bool readFoundNothing = false;  // a tool started after it is started again
  for (const Step& step : branch.steps) {
    const auto ms = static_cast<double>(step.ms);
    const std::string text = StepText(step);
    switch (step.kind) {
      case StepKind::Gate: marks.push_back({ms, "launcher", "gate", "gate", text}); break;
      case StepKind::Label:
        marks.push_back({ms, "launcher", "edition", ToUtf8(step.name), text});
        break;
      case StepKind::Bits:
        marks.push_back({ms, "launcher", "edition", std::to_string(step.result) + "-bit", text});
        break;
      case StepKind::Start:
        // The show mode alone tells the two programs apart: a minimized start goes to the tool's
        // lane, any other to the setup program's.
        if (step.mode == ShowMode::Minimized) {
          // Reading the flag also clears it, so only the first tool start after a read without a
          // model counts as a restart.
          const char* kind = std::exchange(readFoundNothing, false) ? "restart" : "probe";
          marks.push_back({ms, "tool", kind, ToUtf8(step.name), text});
        } else {
          marks.push_back({ms, "setup", "setup", ToUtf8(step.name), text});
        }
        break;
      case StepKind::Wait: waits.push_back({ms, step.number, text}); break;
      case StepKind::Read:
        readFoundNothing = !ModelFound(step.text);
        marks.push_back({ms, "launcher", "read", "read", text});
        break;
      case StepKind::Call:
        marks.push_back({ms, "winio", step.name == L"InitializeWinIo" ? "probe" : "call",
                         ToUtf8(step.name), text});
        break;
      // Shares the restart kind, so a failure has the colour of a repeated tool start, and its
      // data-kind says restart too.
      case StepKind::Failed: marks.push_back({ms, "launcher", "restart", "failed", text}); break;
      case StepKind::Resume:
        // After an absorbed error, the next tool start is drawn as a probe even if an earlier read
        // found nothing.
        readFoundNothing = false;
        marks.push_back({ms, "launcher", "probe", "resume", text});
        break;
      case StepKind::Fatal:
        // The tooltip carries the whole message, where the other marks carry the step's text.
        marks.push_back({ms, "box", "box", "message box", ToUtf8(step.message)});
        break;
      case StepKind::Exit: marks.push_back({ms, "launcher", "exit", "exit", text}); break;
    }
  }
}

}  // namespace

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

std::string TimelineSvg(const Branch& branch) {
  constexpr double kWidth = 1000;
  constexpr double kPlotLeft = 150;
  constexpr double kPlotRight = 30;
  constexpr double kTop = 36;
  constexpr double kLaneHeight = 52;
  std::vector<Mark> marks;
  std::vector<Wait> waits;
  Place(branch, marks, waits);

  double start = 0;
  // The axis covers at least one second, so a branch whose steps all fall at 0 ms still has a span
  // to divide by.
  double end = 1000;
  for (const Mark& mark : marks) end = std::max(end, mark.ms);
  // Counts where a wait finishes, not where it starts, so the bar of the last wait fits on the
  // axis.
  for (const Wait& wait : waits) end = std::max(end, wait.startMs + wait.waitMs);
  const double step = NiceStep(end - start);
  start = std::floor(start / step) * step;
  // Widens the axis to a whole number of steps, so it ends on a tick: 5250 ms with a step of 500
  // becomes 5500.
  end = std::ceil(end / step) * step;
  // The plot is 1000 - 150 - 30 = 820 pixels wide. A span of 1000 ms gives 0.82 pixels per ms,
  // which puts 500 ms at x = 150 + 410 = 560.
  const double scale = (kWidth - kPlotLeft - kPlotRight) / (end - start);
  const double height = kTop + kLaneHeight * kLanes.size() + 10;
  const auto x = [&](double ms) { return Fixed(kPlotLeft + (ms - start) * scale, 2); };
  const auto number = [](double value) { return Fixed(value, 0); };

  // The data attributes hold what is needed to turn an x back into a time: take off the plot's
  // left edge, divide by the pixels per ms and add the axis start. With the scale 0.82, 560 gives
  // 500 ms again.
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"timeline\" width=\"" +
                    number(kWidth) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " +
                    number(kWidth) + " " + number(height) +
                    "\" data-origin-ms=\"0.000\" data-axis-start-ms=\"" + Fixed(start, 3) +
                    "\" data-axis-end-ms=\"" + Fixed(end, 3) + "\" data-px-per-ms=\"" +
                    Fixed(scale, 6) + "\" data-plot-left=\"" + number(kPlotLeft) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  out += "<title>the launcher's start = 0 ms</title>\n";
  for (std::size_t i = 0; i < kLanes.size(); ++i) {
    const double y = kTop + static_cast<double>(i) * kLaneHeight;
    out += "<rect x=\"0\" y=\"" + number(y) + "\" width=\"" + number(kWidth) + "\" height=\"" +
           number(kLaneHeight) + "\" fill=\"" + (i % 2 != 0 ? "#f6f6f6" : "#ffffff") + "\"/>\n";
    out += "<text x=\"8\" y=\"" + number(y + kLaneHeight / 2 + 4) + "\" fill=\"#333\">" +
           kLanes[i].name + "</text>\n";
  }
  // The small slack keeps the tick at `end` itself if the repeated additions land slightly above
  // it.
  for (double tick = start; tick <= end + 1e-6; tick += step) {
    out += "<line class=\"tick\" x1=\"" + x(tick) + "\" y1=\"" + number(kTop - 6) + "\" x2=\"" +
           x(tick) + "\" y2=\"" + number(height - 10) + "\" stroke=\"#ddd\"/>\n";
    out += "<text x=\"" + x(tick) + "\" y=\"" + number(kTop - 10) +
           "\" text-anchor=\"middle\" fill=\"#555\">" + number(tick) + "</text>\n";
  }
  out += "<text x=\"" + number(kPlotLeft) +
         "\" y=\"12\" fill=\"#555\">ms after the launcher's start (virtual time)</text>\n";

  // The search stops at the last lane, so an id that matches none gives that lane's row and not an
  // index past the array.
  const auto laneY = [&](std::string_view lane) {
    std::size_t i = 0;
    while (i + 1 < kLanes.size() && kLanes[i].id != lane) ++i;
    return kTop + static_cast<double>(i) * kLaneHeight;
  };
  for (std::size_t i = 0; i < waits.size(); ++i) {
    const Wait& wait = waits[i];
    // Waits alternate between two rows, 8 and 28 pixels below the lane's top, so bars that follow
    // each other directly stay distinguishable.
    const double row = laneY("wait") + 8 + static_cast<double>(i % 2) * 20;
    out += "<g class=\"wait\" data-start-ms=\"" + Fixed(wait.startMs, 3) + "\" data-wait-ms=\"" +
           std::to_string(wait.waitMs) + "\" data-span-ms=\"\">\n";
    out += "<title>" + HtmlText(wait.label) + ": " + std::to_string(wait.waitMs) +
           " ms fixed</title>\n";
    out += "<rect class=\"wait-bar\" x=\"" + x(wait.startMs) + "\" y=\"" + number(row + 3) +
           "\" width=\"" + Fixed(wait.waitMs * scale, 2) + "\" height=\"10\" fill=\"#2171b5\"/>\n";
    out += "<text x=\"" + Fixed(kPlotLeft + (wait.startMs - start) * scale + 4, 2) + "\" y=\"" +
           number(row + 12) + "\" fill=\"#fff\" font-size=\"9\">" + std::to_string(wait.waitMs) +
           " ms</text>\n</g>\n";
  }

  // Labels of marks close together go to the next line of their lane.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const Mark& a, const Mark& b) { return a.ms < b.ms; });
  // Holds the x of the latest mark on each level of a lane. That is enough because the marks were
  // just sorted by time; the sort is stable, so marks at the same time keep the order of the log.
  std::map<std::pair<std::string, int>, double> lastX;
  for (const Mark& mark : marks) {
    const double y0 = laneY(mark.lane);
    const double mx = kPlotLeft + (mark.ms - start) * scale;
    int level = 0;
    // Levels 0 to 6 are tried in turn, and level 7 takes whatever found no room, which also ends
    // the search.
    while (level < 7) {
      const auto found = lastX.find({mark.lane, level});
      const double width = 7.0 * static_cast<double>(mark.label.size()) + 8;
      if (found == lastX.end() || mx - found->second > width) break;
      ++level;
    }
    lastX[{mark.lane, level}] = mx;
    const std::string colour = Colour(mark.kind);
    out += "<g class=\"mark\" data-kind=\"" + mark.kind + "\" data-lane=\"" + mark.lane +
           "\" data-label=\"" + HtmlText(mark.label) + "\" data-ms=\"" + Fixed(mark.ms, 3) +
           "\">\n";
    out += "<title>" + number(mark.ms) + " ms: " + HtmlText(mark.detail) + "</title>\n";
    out += "<line x1=\"" + Fixed(mx, 2) + "\" y1=\"" + number(y0 + 4) + "\" x2=\"" + Fixed(mx, 2) +
           "\" y2=\"" + number(y0 + kLaneHeight - 4) + "\" stroke=\"" + colour +
           "\" stroke-width=\"2\"/>\n";
    if (mark.kind == "read") {
      // A diamond 10 pixels wide and 12 high. Its centre lies 10 pixels below the lane's top,
      // level with the circles of the other kinds.
      out += "<path d=\"M" + Fixed(mx, 2) + "," + number(y0 + 4) +
             " l5,6 l-5,6 l-5,-6 z\" fill=\"" + colour + "\"/>\n";
    } else {
      out += "<circle cx=\"" + Fixed(mx, 2) + "\" cy=\"" + number(y0 + 10) + "\" r=\"4\" fill=\"" +
             colour + "\"/>\n";
    }
    // A label that would run past the right edge ends at its mark instead.
    const bool atEdge = mx + 7.0 * static_cast<double>(mark.label.size()) + 4 > kWidth;
    out += "<text x=\"";
    // Both forms leave an attribute's quote open, x in one and text-anchor in the other; the next
    // piece begins with the quote that closes it.
    out += atEdge ? Fixed(mx - 4, 2) + "\" text-anchor=\"end" : Fixed(mx + 4, 2);
    out += "\" y=\"" + number(y0 + 30 + 13 * level) + "\" fill=\"" + colour + "\">";
    out += HtmlText(mark.label) + "</text>\n</g>\n";
  }
  return out + "</svg>";
}

// The title is escaped in both places it appears. The body goes in as markup, so its texts have to
// be escaped by the caller beforehand.
std::string HtmlPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         HtmlText(title) +
         "</title><style>body { font-family: sans-serif; margin: 24px; color: #222; }"
         " h2 { font-size: 17px; margin-top: 28px; }</style></head>\n<body>\n<h1>" +
         HtmlText(title) + "</h1>\n" + body + "</body></html>\n";
}

}  // namespace launcher::preview
