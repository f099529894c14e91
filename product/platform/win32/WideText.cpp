/*
 * Converts text between UTF-16 and a code page in two calls, the first asking for the size, the
 * second filling a string of exactly that size. Narrow and Widen throw when either call fails;
 * ToUtf8 and FromUtf8 wrap them and, on an exception, fall back to a copy that keeps only the
 * ASCII.
 */
#include "platform/win32/WideText.h"

#include <climits>
#include <string>

#include "platform/LauncherError.h"

namespace launcher::win32 {
namespace {

// The Windows calls take an int length; a bare cast could turn a huge size negative, and -1 would
// mean null-terminated text.
int CheckedLength(std::size_t length) {
  if (length > static_cast<std::size_t>(INT_MAX)) {
    throw LauncherError(ERROR_ARITHMETIC_OVERFLOW, "Text too long to convert");
  }
  return static_cast<int>(length);
}

}  // namespace

std::string Narrow(UINT codePage, std::wstring_view text) {
  // WideCharToMultiByte treats a zero length as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int length = CheckedLength(text.size());
  const int needed =
      ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) throw LauncherError(::GetLastError(), "Text could not be converted from UTF-16");
  std::string result(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(codePage, 0, text.data(), length, result.data(), needed, nullptr,
                            nullptr) != needed) {
    throw LauncherError(::GetLastError(), "Text could not be converted from UTF-16");
  }
  return result;
}

std::wstring Widen(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int length = CheckedLength(bytes.size());
  const int needed = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (needed <= 0) throw LauncherError(::GetLastError(), "Text could not be converted to UTF-16");
  std::wstring result(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(codePage, 0, bytes.data(), length, result.data(), needed) != needed) {
    throw LauncherError(::GetLastError(), "Text could not be converted to UTF-16");
  }
  return result;
}

std::string ToUtf8(std::wstring_view text) noexcept {
  try {
    return Narrow(CP_UTF8, text);
  } catch (...) {
    std::string fallback;
    try {
      // Works per UTF-16 unit, so a surrogate pair becomes two question marks; if memory runs out,
      // what was built so far is returned.
      for (const wchar_t c : text) fallback += c < 0x80 ? static_cast<char>(c) : '?';
    } catch (...) {
    }
    return fallback;
  }
}

std::wstring FromUtf8(std::string_view text) noexcept {
  try {
    return Widen(CP_UTF8, text);
  } catch (...) {
    std::wstring fallback;
    try {
      // Works per byte: the two bytes C3 A9, one accented letter, become two question marks.
      for (const char c : text)
        fallback += static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?';
    } catch (...) {
    }
    return fallback;
  }
}

}  // namespace launcher::win32
