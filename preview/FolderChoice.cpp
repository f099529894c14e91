/*
 * Tries the given folder, then the program's own, then the CD/DVD roots, and asks hasLauncher
 * about each before taking it. Returns the folder with where it came from, or the sentence to
 * show.
 */
#include "preview/FolderChoice.h"

namespace launcher::preview {

std::variant<ChosenFolder, std::string> ChooseFolder(
    const std::optional<std::wstring>& option, const std::wstring& ownFolder,
    const std::vector<std::wstring>& cdRoots,
    const std::function<bool(const std::wstring&)>& hasLauncher) {
  // A given folder is final: when it fails, neither the own folder nor a drive is tried in its
  // place.
  if (option) {
    if (hasLauncher(*option)) return ChosenFolder{*option, FolderSource::Option};
    return std::string(
        "The folder given has no Launcher.exe: give the disc's folder with --folder.");
  }
  if (hasLauncher(ownFolder)) return ChosenFolder{ownFolder, FolderSource::Own};
  std::vector<std::wstring> discs;
  for (const std::wstring& root : cdRoots) {
    if (hasLauncher(root)) discs.push_back(root);
  }
  // Drives E: and F: both with Launcher.exe make 2, so neither is taken.
  if (discs.size() == 1) return ChosenFolder{discs.front(), FolderSource::CdDrive};
  return std::string(discs.empty()
                         ? "No disc with Launcher.exe found here or in a CD/DVD drive: give its "
                           "folder with --folder."
                         : "More than one CD/DVD drive holds Launcher.exe: choose one with "
                           "--folder.");
}

}  // namespace launcher::preview
