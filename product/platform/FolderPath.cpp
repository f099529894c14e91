#include "platform/FolderPath.h"

#include "platform/LauncherError.h"
#include "platform/WindowsErrors.h"

namespace launcher {
namespace {


bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring FolderOfFile(std::wstring_view filePath) {
  const std::size_t separator = filePath.find_last_of(L"\\/");
  if (separator == std::wstring_view::npos || separator + 1 == filePath.size()) {
    throw LauncherError(kErrorBadPathname, "The launcher's own folder could not be found");
  }
  return std::wstring(filePath.substr(0, separator + 1));
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view relativePath) {
  while (!relativePath.empty() && IsSeparator(relativePath.front())) relativePath.remove_prefix(1);
  std::wstring path(folder);
  if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
  path += relativePath;
  return path;
}

}  // namespace launcher
