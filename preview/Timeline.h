// A branch of the prediction as the SVG timeline the demo's run report draws
// (the same lanes, colours, marks, wait bars and data attributes), so one
// browser probe measures both; and the self-contained HTML page around them.
#pragma once

#include <string>
#include <string_view>

#include "preview/BranchRuns.h"

namespace launcher::preview {

// UTF-8 `text` safe inside an element or a quoted attribute.
std::string HtmlText(std::string_view text);
std::string TimelineSvg(const Branch& branch);
// `title` and `body` UTF-8; `body` is HTML already.
std::string HtmlPage(const std::string& title, const std::string& body);

}  // namespace launcher::preview
