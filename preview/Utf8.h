// UTF-8 for LauncherPreview's output and for LauncherError's texts, kept
// apart from Windows so the host tests see the very bytes a console or a
// file gets. wchar_t text is UTF-16 on Windows and UTF-32 elsewhere; both
// are read and written.
#pragma once

#include <string>
#include <string_view>

namespace launcher::preview {

// A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);
// Each byte that starts no well-formed sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view text);

}  // namespace launcher::preview
