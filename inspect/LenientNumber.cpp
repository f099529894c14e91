#include "inspect/LenientNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace launcher {

double ReadLeadingNumberRounded(std::wstring_view text) {
  // Gather the leading number with the skipped white space taken out.
  std::string number;
  bool negative = false;
  bool seenSign = false;
  bool seenPoint = false;
  bool seenDigit = false;
  bool nonZeroBeforePoint = false;
  for (const wchar_t c : text) {
    if (c == L' ' || c == L'\t' || c == L'\n') continue;
    if ((c == L'-' || c == L'+') && !seenSign && number.empty()) {
      seenSign = true;
      negative = c == L'-';
    } else if (c >= L'0' && c <= L'9') {
      seenDigit = true;
      nonZeroBeforePoint = nonZeroBeforePoint || (!seenPoint && c != L'0');
      number += static_cast<char>(c);
    } else if (c == L'.' && !seenPoint) {
      seenPoint = true;
      number += '.';
    } else {
      break;
    }
  }
  if (!seenDigit) return 0.0;

  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Without an exponent only a long run of digits gets here: too large for
    // a double, or a fraction too small for one.
    value = nonZeroBeforePoint ? std::numeric_limits<double>::infinity() : 0.0;
  }
  // The default rounding mode rounds halves to even.
  value = std::nearbyint(value);
  return negative ? -value : value;
}

}  // namespace launcher
