// The lenient number reader. Over arbitrary UTF-16 text (two bytes per
// character, little-endian) it must never fail, and what it returns is
// always a whole number or an infinity, never NaN. Over text of digits and
// full stops with at most 15 digits, made from the same bytes, it must agree
// with an independent reading: the C library's strtod (exact to 15 digits)
// rounded to the nearest integer, halves to even.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inspect/LenientNumber.h"

namespace {

constexpr std::size_t kMaxDigits = 15;

void CheckDigitsAndPoints(const std::uint8_t* data, std::size_t size) {
  std::string narrow;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = "0123456789."[data[i] % 11];
    digits += c != '.' ? 1 : 0;
    if (digits > kMaxDigits) break;
    narrow += c;
  }
  const std::wstring wide(narrow.begin(), narrow.end());
  // strtod stops where the number does, at a second point like the reader.
  const double expected = std::nearbyint(std::strtod(narrow.c_str(), nullptr));
  if (launcher::ReadLeadingNumberRounded(wide) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  }
  const double number = launcher::ReadLeadingNumberRounded(text);
  if (std::isnan(number) || (std::isfinite(number) && std::nearbyint(number) != number)) {
    std::abort();
  }
  CheckDigitsAndPoints(data, size);
  return 0;
}
