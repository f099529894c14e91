// The report as one JSON object, for tools: the same facts and branches as
// the text, by the keys docs/preview.md names.
#pragma once

#include <string>

#include "preview/Report.h"

namespace launcher::preview {

std::string FormatJson(const Preview& preview);

}  // namespace launcher::preview
