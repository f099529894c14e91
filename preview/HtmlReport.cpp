/*
 * Builds one section for each branch, in the preview's order, and hands them to HtmlPage with the
 * summary in the title. Branch titles and summaries go through HtmlText; the SVG is markup and
 * goes in as it is.
 */
#include "preview/HtmlReport.h"

#include "preview/Timeline.h"
#include "preview/Words.h"

namespace launcher::preview {

std::string FormatHtml(const Preview& preview) {
  std::string body;
  for (const Branch& branch : preview.branches) {
    body += "<section class=\"branch\" data-branch=\"" + BranchName(branch) +
            "\" data-exit-code=\"" + std::to_string(branch.exitCode) + "\">\n<h2>If " +
            HtmlText(BranchTitle(branch)) + "</h2>\n<p>" +
            HtmlText(BranchSummary(preview, branch)) + "</p>\n" + TimelineSvg(branch) +
            "\n</section>\n";
  }
  return HtmlPage("LauncherPreview: " + Summary(preview), body);
}

}  // namespace launcher::preview
