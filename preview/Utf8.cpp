/*
 * Converts wchar_t text to UTF-8 and back, one code point at a time. ToUtf8 joins surrogate pairs
 * and passes each code point to Encode; FromUtf8 has Decode check a sequence and passes the result
 * to Append, which splits it again where wchar_t has 2 bytes. Bad input stops neither: U+FFFD
 * takes its place and the loop goes on.
 */
#include "preview/Utf8.h"

#include <cstdint>
#include <utility>

namespace launcher::preview {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `c` must be no surrogate and at most U+10FFFF, which ToUtf8 sees to before the call. U+20AC
// takes the three-byte branch: E2, 82, AC.
void Encode(char32_t c, std::string& out) {
  const auto put = [&out](std::uint32_t byte) { out += static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

void Append(char32_t c, std::wstring& out) {
  if constexpr (sizeof(wchar_t) == 2) {
    if (c >= 0x10000) {
      // U+1F4BF leaves 0xF4BF, whose upper bits give D83D and lower ten DCBF.
      c -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (c >> 10));
      out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
      return;
    }
  }
  out += static_cast<wchar_t>(c);
}

// The code point of the well-formed sequence at `text[i]`, and its length;
// a length of 0 when there is none.
std::pair<char32_t, std::size_t> Decode(std::string_view text, std::size_t i) {
  const auto byte = [&text](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  // The smallest code point each length may encode, against overlong forms.
  char32_t least = 0;
  // C0 and C1 could begin only overlong forms, so they are no leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return {0, 0};
  }
  char32_t c = lead & (0x7FU >> length);
  // Checked before the loop, which would otherwise read past the end.
  if (text.size() - i < length) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0U) != 0x80) return {0, 0};
    c = (c << 6) | (byte(i + k) & 0x3FU);
  }
  // E0 80 AF has the right shape but yields 0x2F, below 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

}  // namespace

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<char32_t>(text[i]);
    if (IsHighSurrogate(c) && i + 1 < text.size() &&
        IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
      // ++i uses up the low surrogate, so the loop doesn't meet it again as a lone one.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || c > 0x10FFFF) {
      c = kReplacement;
    }
    Encode(c, out);
  }
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = Decode(text, i);
    if (length == 0) {
      Append(kReplacement, out);
      // One byte only, so that a good character after a cut-short sequence survives.
      ++i;
    } else {
      Append(c, out);
      i += length;
    }
  }
  return out;
}

}  // namespace launcher::preview
