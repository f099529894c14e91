// How the launcher starts a program, shared by the real start and
// LauncherPreview's judgement of one: the command line it hands Windows, and
// what it raises when Windows refuses, so the preview states both to the
// letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LauncherError.h"

namespace launcher {

// The program's full path, quoted: its own argv[0] must survive spaces in
// the disc folder's path.
inline std::wstring ProgramCommandLine(std::wstring_view programPath) {
  return L"\"" + std::wstring(programPath) + L"\"";
}

// The Windows error, "X could not be started", and X as the subject of
// Windows' own text; `program` as the launcher names it (such as
// "res\\Drassil.exe"), UTF-8.
inline LauncherError StartFailure(std::uint32_t number, const std::string& program) {
  return {number, program + " could not be started", program};
}

}  // namespace launcher
