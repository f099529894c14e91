// A program's file as CreateProcess would find it, for the judgement of
// whether it would start (platform/ProgramJudgement.h): the error opening it
// gives, or its length and its first bytes through the section table
// (bounded: never the whole of a large file). Reads only; never maps or runs
// the file.
#pragma once

#include <string>

#include "preview/ProgramJudgement.h"

namespace launcher::win32 {

ProgramFile ReadProgramFile(const std::wstring& path);

}  // namespace launcher::win32
