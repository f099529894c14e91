// Whether this LauncherPreview fits the disc: only the build for the machine
// of the disc's Launcher.exe loads WinIo.dll and Ostrel.dll as the launcher
// does and reads the registry view it reads. Another build would predict a
// load failure (error 193) for a disc that works, or the other way round.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "preview/ProgramJudgement.h"

namespace launcher::preview {

// The machine in the PE header of `image`, a file's bytes from its start;
// none when it is no image, so nothing can be said.
std::optional<Machine> ImageMachine(std::span<const std::uint8_t> image);

// The sentence that names the preview to use for a Launcher.exe of
// `launcher`, when it is not `own`; empty when this one fits.
std::string OtherBuildSentence(std::optional<Machine> launcher, Machine own);

}  // namespace launcher::preview
