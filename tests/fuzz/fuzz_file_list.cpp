// The reading of the list of the disc's files from the launcher's slot. Over
// any bytes (cut or padded with zeros to the slot's size) it must never
// fail, and a list it accepts must be exactly those bytes: written out again
// by the format's rules it gives the slot back, so no byte of an accepted
// slot goes unread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "launcher/FileList.h"

namespace {

std::vector<std::uint8_t> Written(const launcher::FileList& list) {
  std::vector<std::uint8_t> slot(launcher::kFileListSlotBytes);
  constexpr std::string_view kMagic = "VORTANEX-DISCLST";
  std::copy(kMagic.begin(), kMagic.end(), slot.begin());
  slot[16] = 1;
  slot[20] = 1;
  slot[24] = static_cast<std::uint8_t>(list.files.size());
  std::size_t at = 32;
  for (const auto& file : list.files) {
    std::copy(file.name.begin(), file.name.end(), slot.begin() + static_cast<std::ptrdiff_t>(at));
    for (std::size_t i = 0; i < 8; ++i) {
      slot[at + 72 + i] = static_cast<std::uint8_t>(file.size >> (8 * i));
    }
    std::copy(file.sha256.begin(), file.sha256.end(),
              slot.begin() + static_cast<std::ptrdiff_t>(at + 80));
    at += 112;
  }
  return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> slot(data, data + std::min(size, launcher::kFileListSlotBytes));
  slot.resize(launcher::kFileListSlotBytes);
  const launcher::FileListReading reading = launcher::ReadFileList(slot);
  if (const auto* list = std::get_if<launcher::FileList>(&reading)) {
    if (Written(*list) != slot) std::abort();
  }
  return 0;
}
