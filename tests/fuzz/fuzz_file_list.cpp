// The reading of the file list from the launcher's slot. Over any bytes (cut
// or padded with zeros to the slot's size) it must never fail, and a file
// list it accepts must be exactly those bytes: written out again
// it gives the slot back, so no byte of an accepted slot goes unread. A slot
// it refuses must be put in words without reading past it, as the tooling
// does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "launcher/FileList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> slot(data, data + std::min(size, launcher::kFileListSlotBytes));
  slot.resize(launcher::kFileListSlotBytes);
  const launcher::FileListReading reading = launcher::ReadFileList(slot);
  if (const auto* list = std::get_if<launcher::FileList>(&reading)) {
    const auto need = launcher::FileListNeedOf(slot);
    const auto written = need ? launcher::WrittenFileList(*list, *need) : std::nullopt;
    if (!written || !std::equal(written->begin(), written->end(), slot.begin(), slot.end())) {
      std::abort();
    }
  }
  if (const auto* damaged = std::get_if<launcher::DamagedFileList>(&reading)) {
    if (launcher::DamageInWords(*damaged, slot).empty()) std::abort();
  }
  return 0;
}
