#include "preview/BuildMatch.h"

#include <cstddef>
#include <cstdint>

namespace launcher::preview {
namespace {

constexpr std::size_t kNewHeaderOffsetAt = 0x3C;

std::uint32_t Bytes(const std::vector<std::uint8_t>& head, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | head[at + static_cast<std::size_t>(i)];
  return value;
}

const char* Bits(Machine machine) { return machine == Machine::X64 ? "64-bit" : "32-bit"; }

}  // namespace

std::optional<Machine> ImageMachine(const ProgramFile& file) {
  const std::vector<std::uint8_t>& head = file.head;
  if (file.openError != 0 || head.size() < kNewHeaderOffsetAt + 4 || head[0] != 'M' ||
      head[1] != 'Z') {
    return std::nullopt;
  }
  const std::size_t pe = Bytes(head, kNewHeaderOffsetAt, 4);
  if (pe > head.size() || head.size() - pe < 6 || Bytes(head, pe, 4) != 0x00004550) {
    return std::nullopt;
  }
  const auto machine = static_cast<std::uint16_t>(Bytes(head, pe + 4, 2));
  if (machine == static_cast<std::uint16_t>(Machine::X86)) return Machine::X86;
  if (machine == static_cast<std::uint16_t>(Machine::X64)) return Machine::X64;
  return std::nullopt;
}

std::string OtherBuildSentence(std::optional<Machine> launcher, Machine own) {
  if (!launcher || *launcher == own) return {};
  const std::string wanted = Bits(*launcher);
  return std::string("This is the ") + Bits(own) + " LauncherPreview.exe but the disc's " +
         "Launcher.exe is " + wanted + ": run the " + wanted + " LauncherPreview.exe (" +
         (*launcher == Machine::X86 ? "the release's support folder, or build/win32/preview"
                                    : "build/win64/preview") +
         ") for this disc.";
}

}  // namespace launcher::preview
