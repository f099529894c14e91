// The report as a self-contained HTML page: one SVG timeline a branch
// (preview/Timeline.h), each under its title and summary.
#pragma once

#include <string>

#include "preview/Report.h"
#include "preview/Timeline.h"

namespace launcher::preview {

// A branch's steps as the timeline's marks and waits, in virtual ms from
// the launcher's start.
TimelineModel BranchTimeline(const Branch& branch);
std::string FormatHtml(const Preview& preview);

}  // namespace launcher::preview
