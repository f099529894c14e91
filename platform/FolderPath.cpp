#include "platform/FolderPath.h"

#include "platform/LauncherError.h"

namespace launcher {
namespace {

constexpr std::uint32_t kErrorBadPathname = 161;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool StartsWith(std::wstring_view text, std::wstring_view prefix, bool ignoreCase = false) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = text[i];
    if (ignoreCase && c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The length of `path` up to the end of its `count`-th separator from
// `from` on, or the whole path when it has fewer.
std::size_t PastSeparators(std::wstring_view path, std::size_t from, int count) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && --count == 0) return i + 1;
  }
  return path.size();
}

// The length of the root the path begins with, its trailing separator
// included: "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\"
// or a lone "\"; 0 for a relative path.
std::size_t RootLength(std::wstring_view path) {
  std::size_t start = 0;
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
    start = 4;
    if (StartsWith(path.substr(start), L"UNC\\", true)) return PastSeparators(path, start + 4, 2);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return PastSeparators(path, 2, 2);
  }
  const std::wstring_view rest = path.substr(start);
  if (rest.size() >= 2 && rest[1] == L':') {
    return start + (rest.size() >= 3 && IsSeparator(rest[2]) ? 3 : 2);
  }
  return !rest.empty() && IsSeparator(rest[0]) ? start + 1 : start;
}

}  // namespace

std::wstring FolderOfFile(std::wstring_view filePath) {
  const std::size_t separator = filePath.find_last_of(L"\\/");
  const std::size_t root = RootLength(filePath);
  if (separator == std::wstring_view::npos || separator + 1 < root) {
    throw LauncherError(kErrorBadPathname, "The launcher's own folder could not be found");
  }
  return std::wstring(filePath.substr(0, separator + 1 == root ? root : separator));
}

// Drops all leading separators of `relativePath` and adds a backslash only where `folder` lacks a
// separator; an empty folder gets none, so the path stays relative.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view relativePath) {
  while (!relativePath.empty() && IsSeparator(relativePath.front())) relativePath.remove_prefix(1);
  std::wstring path(folder);
  if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
  path += relativePath;
  return path;
}

}  // namespace launcher
