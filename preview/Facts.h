// The facts of the report: the branches run on a recorded system, then
// every input the runs read taken from the record, as they read it, through
// the launcher's own reading. The record is sealed first, so a fact no run
// reached is none, never read apart.
#pragma once

#include "launcher/FileList.h"
#include "preview/DryRunPlatform.h"
#include "preview/FolderChoice.h"
#include "preview/Report.h"

namespace launcher::preview {

// `elevated`: whether this process is; `own`: this preview's own file list,
// which every disc file it names is held against.
Preview MakePreview(const DrySystem& system, FolderSource source, bool elevated,
                    const FileListReading& own = NoFileList{});

}  // namespace launcher::preview
