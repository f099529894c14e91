#include "launcher/win32/FileListSlot.h"

#include "launcher/FileList.h"

namespace launcher::win32 {
namespace {

// A read-only section of its own, so the release finds the slot by name.
__attribute__((section(LAUNCHER_FILE_LIST_SECTION), used))
const std::uint8_t kSlot[kFileListSlotSize] = {'V', 'O', 'R', 'T', 'A', 'N', 'E', 'X', '-', 'D',
                                               'I', 'S', 'C', 'L', 'S', 'T', 1,   0,   0,   0};

}  // namespace

std::vector<std::uint8_t> FileListSlot() {
  // The compiler must read what the file holds, not fold the unfilled bytes
  // it was built with: it can't see where `slot` points.
  const std::uint8_t* slot = kSlot;
  __asm__("" : "+r"(slot));
  return {slot, slot + kFileListSlotSize};
}

}  // namespace launcher::win32
