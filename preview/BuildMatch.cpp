/*
 * Takes the machine field from a PE image's header and, where it differs from the running build's,
 * words the sentence naming the preview to run instead.
 */
#include "preview/BuildMatch.h"

#include <cstddef>
#include <cstdint>

#include "preview/PeImage.h"

namespace launcher::preview {
namespace {

const char* Bits(Machine machine) { return machine == Machine::X64 ? "64-bit" : "32-bit"; }

}  // namespace

std::optional<Machine> ImageMachine(std::span<const std::uint8_t> image) {
  const auto machine = ImageMachineField(image);
  // A machine that is neither of these two, such as ARM64, falls through to none.
  if (machine == static_cast<std::uint16_t>(Machine::X86)) return Machine::X86;
  if (machine == static_cast<std::uint16_t>(Machine::X64)) return Machine::X64;
  return std::nullopt;
}

std::string OtherBuildSentence(std::optional<Machine> launcher, Machine own) {
  // An unknown machine counts as a fit, so the dereferences below need this test first.
  if (!launcher || *launcher == own) return {};
  const std::string wanted = Bits(*launcher);
  return std::string("This is the ") + Bits(own) + " LauncherPreview.exe but the disc's " +
         "Launcher.exe is " + wanted + ": run the " + wanted + " LauncherPreview.exe (" +
         (*launcher == Machine::X86 ? "the release's support folder, or build/win32/preview"
                                    : "build/win64/preview") +
         ") for this disc.";
}

}  // namespace launcher::preview
