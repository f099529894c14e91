// Conversions between the program's UTF-16 text and a Windows code page
// (CP_ACP for the registry, CP_UTF8 for error descriptions). Lengths are
// explicit, so embedded NULs survive as characters.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace launcher::win32 {

// Throw LauncherError when the system refuses the conversion.
std::string Narrow(UINT codePage, std::wstring_view text);
std::wstring Widen(UINT codePage, std::string_view bytes);

// For error texts, where a failure must not hide the error being reported:
// characters that can't be converted come out as '?'.
std::string ToUtf8(std::wstring_view text) noexcept;
std::wstring FromUtf8(std::string_view text) noexcept;

}  // namespace launcher::win32
