// Which disc folder LauncherPreview asks: the one given, else its own when
// Launcher.exe is there (the disc itself), else the one CD/DVD drive whose
// root holds Launcher.exe (run from the release's support folder). Never a
// folder without Launcher.exe: no library is loaded from a stray folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace launcher::preview {

enum class FolderSource { Option, Own, CdDrive };

struct ChosenFolder {
  std::wstring folder;
  FolderSource source;

  friend bool operator==(const ChosenFolder&, const ChosenFolder&) = default;
};

// The folder, or one sentence asking for --folder. `cdRoots` are the roots
// of the CD/DVD drives (such as L"E:\\"); `hasLauncher` tells whether a
// folder holds Launcher.exe.
std::variant<ChosenFolder, std::string> ChooseFolder(
    const std::optional<std::wstring>& option, const std::wstring& ownFolder,
    const std::vector<std::wstring>& cdRoots,
    const std::function<bool(const std::wstring&)>& hasLauncher);

}  // namespace launcher::preview
