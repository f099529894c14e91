// The report as text for a console: its first line the summary, then each
// input the runs read, one label a block, and each branch's timeline.
#pragma once

#include <string>

#include "preview/Report.h"

namespace launcher::preview {

// UTF-8. Texts read from the system are quoted so their spaces show, with
// control characters as \xHH.
std::string FormatText(const Preview& preview);

}  // namespace launcher::preview
