// Windows path text for the launcher's own folder, kept apart from Windows so
// it builds and is tested on the host. The folder always keeps its trailing
// separator, so whatever form Windows names the launcher in (D:\...,
// \\server\share\..., \\?\Volume{...}\..., \\?\GLOBALROOT\Device\CdRom0\...)
// a folder that is a root stays the root: without the separator, D: would
// name the drive's current directory and \\?\Volume{...} the device itself.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// The folder holding `filePath`, up to and including its last separator.
// Throws LauncherError (ERROR_BAD_PATHNAME) when the path has no separator
// or ends in one, so names no file.
std::wstring FolderOfFile(std::wstring_view filePath);

// `relativePath` below `folder`, with exactly one backslash between them
// (a doubled one breaks \\?\ paths).
std::wstring JoinPath(std::wstring_view folder, std::wstring_view relativePath);

}  // namespace launcher
