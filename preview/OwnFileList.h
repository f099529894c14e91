// The support preview loads only its own release's libraries. The release
// fills LauncherPreview.exe's file list slot as it fills Launcher.exe's; a
// preview that carries a file list checks the disc's WinIo.dll and
// Ostrel.dll against it with the launcher's own check before it loads
// either, whatever Launcher.exe lies beside them (a build without a file
// list, or another release's), and holds both until the preview ends, so
// what was checked is what loads. A preview without a file list of its own
// checks nothing here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/FileList.h"
#include "platform/HeldFile.h"

namespace launcher::preview {

// Disc files whose holds last as long as this does.
class KeptFiles final : public DiscFiles {
 public:
  // `files` must outlive this.
  explicit KeptFiles(DiscFiles& files) noexcept : files_(files) {}
  std::unique_ptr<HeldFile> Hold(std::wstring_view name) override;

 private:
  DiscFiles& files_;
  std::vector<std::shared_ptr<HeldFile>> kept_;
};

// Checks the two libraries against `own`, holding them in `files`, and
// loads neither; none when they are the listed ones or there is no file list,
// else the sentence that says why nothing is loaded.
std::optional<std::string> CheckOwnLibraries(const FileListReading& own, KeptFiles& files);

}  // namespace launcher::preview
