// What the launcher raises when a component library can't be loaded, shared
// by the real load and the check of a listed library, which must fail as the
// load would when the file can't be opened.
#pragma once

#include <cstdint>
#include <string>

#include "platform/LauncherError.h"
#include "platform/WindowsErrors.h"

namespace launcher {


// The Windows error, "X could not be loaded", and X as the subject; `library`
// as the launcher names it ("WinIo.dll"), UTF-8.
inline LauncherError LoadFailure(std::uint32_t number, const std::string& library) {
  return {number, library + " could not be loaded", library};
}

// The error Windows' loader reports for a library file that opening failed
// with `openError`: a file or folder that isn't there is a module not found.
constexpr std::uint32_t LoadErrorOfOpenError(std::uint32_t openError) {
  return openError == kErrorFileNotFound || openError == kErrorPathNotFound ? kErrorModNotFound
                                                                            : openError;
}

}  // namespace launcher
