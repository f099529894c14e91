// A program's file read on the host as the preview's Windows helper reads it
// on Windows (preview/win32/ProgramFileHead.h), for the judgement: what
// CreateFile reports for a missing file or a folder, else the file's length
// and as much of its head as the judgement asks for.
#pragma once

#include <filesystem>

#include "preview/ProgramJudgement.h"

namespace launcher::host {

ProgramFile ReadProgramFile(const std::filesystem::path& path);

}  // namespace launcher::host
