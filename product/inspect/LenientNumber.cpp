#include "inspect/LenientNumber.h"

#include <string>

namespace launcher {
namespace {

bool IsSkipped(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Whether a fraction, given by its digits, rounds its whole number up.
// Worked on the digits themselves, so halves are told apart exactly.
bool RoundsUp(const std::string& fraction, bool wholeIsOdd) {
  if (fraction.empty() || fraction[0] < '5') return false;
  if (fraction[0] > '5') return true;
  const bool aboveHalf = fraction.find_first_not_of('0', 1) != std::string::npos;
  return aboveHalf || wholeIsOdd;
}

}  // namespace

double ReadLeadingNumberRounded(std::wstring_view text) {
  bool negative = false;
  bool seenSign = false;
  bool seenPoint = false;
  bool seenDigit = false;
  // Past 2^53 the sum loses units, but no fraction matters at that size; a
  // run of digits too long for a double ends as infinity, never an error.
  double whole = 0;
  bool wholeIsOdd = false;
  std::string fraction;
  for (const wchar_t c : text) {
    if (IsSkipped(c)) continue;
    if ((c == L'-' || c == L'+') && !seenSign && !seenDigit && !seenPoint) {
      seenSign = true;
      negative = c == L'-';
    } else if (IsDigit(c)) {
      seenDigit = true;
      const int digit = c - L'0';
      if (seenPoint) {
        fraction += static_cast<char>('0' + digit);
      } else {
        whole = whole * 10 + digit;
        wholeIsOdd = digit % 2 == 1;
      }
    } else if (c == L'.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (RoundsUp(fraction, wholeIsOdd)) whole += 1;
  return negative ? -whole : whole;
}

}  // namespace launcher
