#include "platform/FatalErrorText.h"

#include <iterator>

namespace launcher {
namespace {

// Written out by hand: std::to_wstring would bring a whole printf into the
// program.
std::wstring Decimal(std::uint32_t number) {
  wchar_t digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + number % 10);
    number /= 10;
  } while (number != 0);
  return {std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits)};
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Every %1 (with its printf-style !format! if any) becomes `value`; %10 and
// an escaped %% are other things and stay.
std::wstring FillFirstInsert(std::wstring_view text, std::wstring_view value) {
  std::wstring filled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool insert = text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'1' &&
                        (i + 2 == text.size() || !IsDigit(text[i + 2]));
    if (!insert) {
      filled += text[i];
      if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%') filled += text[++i];
      continue;
    }
    filled += value;
    ++i;
    if (i + 1 < text.size() && text[i + 1] == L'!') {
      const std::size_t close = text.find(L'!', i + 2);
      if (close != std::wstring_view::npos) i = close;
    }
  }
  return filled;
}

}  // namespace

std::wstring FatalErrorText(std::wstring_view description, std::uint32_t number,
                            std::wstring_view systemDescription, std::wstring_view subject) {
  std::wstring text(description);
  if (!text.empty()) text += text.back() == L'.' ? L"\n\n" : L".\n\n";
  text += L"Windows error ";
  text += Decimal(number);
  if (!systemDescription.empty()) {
    text += L": ";
    text += subject.empty() ? std::wstring(systemDescription)
                            : FillFirstInsert(systemDescription, subject);
  }
  return text;
}

}  // namespace launcher
