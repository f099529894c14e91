// The lenient number reader over arbitrary UTF-16 text (two bytes per
// character, little-endian). It must never fail, and what it returns is
// always a whole number or an infinity, never NaN.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "inspect/LenientNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  }
  const double number = launcher::ReadLeadingNumberRounded(text);
  if (std::isnan(number) || (std::isfinite(number) && std::nearbyint(number) != number)) {
    std::abort();
  }
  return 0;
}
