#include "preview/HtmlReport.h"

#include <utility>

#include "launcher/ModelProbes.h"
#include "preview/Utf8.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

// `title` and `body` UTF-8; `body` is HTML already.
std::string HtmlPage(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         HtmlText(title) +
         "</title><style>body { font-family: sans-serif; margin: 24px; color: #222; }"
         " h2 { font-size: 17px; margin-top: 28px; }</style></head>\n<body>\n<h1>" +
         HtmlText(title) + "</h1>\n" + body + "</body></html>\n";
}

}  // namespace

TimelineModel BranchTimeline(const Branch& branch) {
  TimelineModel timeline;
  timeline.axis = {0, "the launcher's start", "ms after the launcher's start (virtual time)"};
  auto& marks = timeline.marks;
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
        if (step.mode == ShowMode::Minimized) {
          const char* kind = std::exchange(readFoundNothing, false) ? "restart" : "probe";
          marks.push_back({ms, "tool", kind, ToUtf8(step.name), text});
        } else {
          marks.push_back({ms, "setup", "setup", ToUtf8(step.name), text});
        }
        break;
      case StepKind::Wait: timeline.waits.push_back({ms, step.number, std::nullopt, text}); break;
      case StepKind::Read:
        readFoundNothing = !ModelFound(step.text);
        marks.push_back({ms, "launcher", "read", "read", text});
        break;
      case StepKind::Call:
        marks.push_back({ms, "winio", step.name == L"InitializeWinIo" ? "probe" : "call",
                         ToUtf8(step.name), text});
        break;
      case StepKind::Failed: marks.push_back({ms, "launcher", "restart", "failed", text}); break;
      case StepKind::Resume:
        readFoundNothing = false;
        marks.push_back({ms, "launcher", "probe", "resume", text});
        break;
      case StepKind::Fatal:
        marks.push_back({ms, "box", "box", "message box", ToUtf8(step.message)});
        break;
      case StepKind::Exit: marks.push_back({ms, "launcher", "exit", "exit", text}); break;
    }
  }
  return timeline;
}

std::string FormatHtml(const Preview& preview) {
  std::string body;
  if (preview.ownFileList) {
    body += "<section class=\"own-file-list\">\n";
    bool allListed = !preview.ownFileList->damaged;
    for (const ListedFileFact& file : preview.ownFileList->files) {
      const std::string words = OwnFileListWords(file);
      if (words.empty()) continue;
      allListed = false;
      body += "<p data-file=\"" + HtmlText(Shown(file.path)) + "\" data-found=\"" +
              FoundName(file.found) + "\">" + HtmlText(words) + "</p>\n";
    }
    if (preview.ownFileList->damaged) {
      body += "<p>" +
              HtmlText("This LauncherPreview's own file list is damaged (" +
                       *preview.ownFileList->damaged + ").") +
              "</p>\n";
    } else if (allListed) {
      body += "<p>" + HtmlText("Each file is the one this LauncherPreview's own file list lists.") +
              "</p>\n";
    }
    body += "</section>\n";
  }
  for (const Branch& branch : preview.branches) {
    body += "<section class=\"branch\" data-branch=\"" + BranchName(branch) +
            "\" data-exit-code=\"" + std::to_string(branch.exitCode) + "\">\n<h2>If " +
            HtmlText(BranchTitle(branch)) + "</h2>\n<p>" +
            HtmlText(BranchSummary(preview, branch)) + "</p>\n" +
            TimelineSvg(BranchTimeline(branch)) + "\n</section>\n";
  }
  return HtmlPage("LauncherPreview: " + Summary(preview), body);
}

}  // namespace launcher::preview
