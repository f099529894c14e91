// The report as a self-contained HTML page: one SVG timeline a branch
// (preview/Timeline.h), each under its title and summary.
#pragma once

#include <string>

#include "preview/Report.h"

namespace launcher::preview {

std::string FormatHtml(const Preview& preview);

}  // namespace launcher::preview
