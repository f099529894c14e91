#include "platform/win32/DiscFolder.h"

#include "platform/FolderPath.h"
#include "platform/win32/LauncherFolder.h"

namespace launcher::win32 {

const std::wstring& DiscFolder::Path() const { return given_ ? *given_ : LauncherFolder(); }

std::wstring DiscFolder::Join(std::wstring_view relativePath) const {
  return JoinPath(Path(), relativePath);
}

}  // namespace launcher::win32
