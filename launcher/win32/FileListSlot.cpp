#include "launcher/win32/FileListSlot.h"

namespace launcher::win32 {
namespace {

// A section of its own, so the release finds the slot by name. volatile: the
// compiler must read what the file holds, not fold the unfilled bytes it
// was built with.
__attribute__((section(".dlist"), used)) volatile const std::uint8_t
    kSlot[kFileListSlotSize] = {'V', 'O', 'R', 'T', 'A', 'N', 'E', 'X', '-', 'D', 'I', 'S',
                                'C', 'L', 'S', 'T', 1,   0,   0,   0};

}  // namespace

std::vector<std::uint8_t> FileListSlot() {
  std::vector<std::uint8_t> bytes(kFileListSlotSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = kSlot[i];
  return bytes;
}

}  // namespace launcher::win32
