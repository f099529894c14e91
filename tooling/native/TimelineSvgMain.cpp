// timeline_svg [FILE]: prints the SVG timeline that FILE (or stdin)
// describes (tooling/native/TimelineDescription.h), drawn by the preview's
// own code (preview/Timeline.h). timeline_svg --legend [--file-list]: the
// colours' key, as HTML. For the tooling's run pages, so no Python draws a
// timeline again.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "preview/Timeline.h"
#include "tooling/native/TimelineDescription.h"

namespace {

constexpr int kBadDescription = 1;
constexpr int kUsage = 2;

int Usage() {
  std::fputs("usage: timeline_svg [FILE] | timeline_svg --legend [--file-list]\n", stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--legend") {
    if (args.size() > 2 || (args.size() == 2 && args[1] != "--file-list")) return Usage();
    std::fputs((launcher::preview::TimelineLegend(args.size() == 2) + "\n").c_str(), stdout);
    return 0;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("-"))) return Usage();
  std::string text;
  if (args.empty()) {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file{std::string(args[0]), std::ios::binary};
    if (!file) {
      std::fprintf(stderr, "timeline_svg: %s can't be read\n", std::string(args[0]).c_str());
      return kUsage;
    }
    std::ostringstream read;
    read << file.rdbuf();
    text = read.str();
  }
  try {
    const std::string svg =
        launcher::preview::TimelineSvg(launcher::timeline::ReadDescription(text));
    std::fwrite(svg.data(), 1, svg.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "timeline_svg: %s\n", error.what());
    return kBadDescription;
  }
}
