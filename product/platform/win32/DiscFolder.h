// The folder the launcher works from: its component libraries are loaded and
// its programs started from here, by full path. Launcher.exe always uses its
// own folder; LauncherPreview.exe may be pointed at a disc elsewhere. Either
// way the path is absolute and keeps its trailing separator, so neither the
// current directory nor a drive-relative form can change which file is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace launcher::win32 {

class DiscFolder {
 public:
  // The running program's folder, found at its first use, so that a failure
  // is raised inside the run and reported like any other.
  static DiscFolder OfThisProgram() noexcept { return DiscFolder(std::nullopt); }

  // `path` made absolute by Windows (GetFullPathNameW), with its trailing
  // separator. Throws LauncherError when Windows refuses the path.
  static DiscFolder FromPath(std::wstring_view path);

  // Throws LauncherError when the program's own folder can't be found.
  const std::wstring& Path() const;
  // `relativePath` (such as L"res\\Drassil.exe") below the folder.
  std::wstring Join(std::wstring_view relativePath) const;

 private:
  explicit DiscFolder(std::optional<std::wstring> given) noexcept : given_(std::move(given)) {}

  std::optional<std::wstring> given_;
};

}  // namespace launcher::win32
