// Reads the number a text begins with the way a lenient "value of" does:
// spaces, tabs and line feeds anywhere are skipped, the full stop is the only
// decimal point, and a text that does not begin with a number gives 0. The
// result is rounded to the nearest integer, halves to even. It never fails:
// a text of any length yields a finite or infinite double, never an error.
#pragma once

#include <string_view>

namespace launcher {

double ReadLeadingNumberRounded(std::wstring_view text);

}  // namespace launcher
