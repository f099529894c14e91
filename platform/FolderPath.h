// Windows path text for the launcher's own folder, kept apart from Windows so
// it builds and is tested on the host. Paths may be drive paths (C:\...), UNC
// paths (\\server\share\...) or either behind the \\?\ prefix. A folder that
// is a root keeps its separator (D:\, \\server\share\): without it, D: would
// name the drive's current directory and \\?\D: the volume, not its root.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The folder holding `filePath`. Throws LauncherError (ERROR_BAD_PATHNAME)
// when the path has no separator or names a root rather than a file.
std::wstring FolderOfFile(std::wstring_view filePath);

// `relativePath` below `folder`, with exactly one backslash between them
// (a doubled one breaks \\?\ paths).
std::wstring JoinPath(std::wstring_view folder, std::wstring_view relativePath);

}  // namespace launcher
