#include "launcher/win32/FileListSlot.h"

#include "launcher/FileList.h"

namespace launcher::win32 {
namespace {

// A read-only section of its own, so the release finds the slot by name;
// constant-initialized, so no code at start-up writes over what the release
// wrote.
__attribute__((section(LAUNCHER_FILE_LIST_SECTION), used)) constinit const FileListSlotBytes kSlot =
    UnfilledFileListSlot();

}  // namespace

std::span<const std::uint8_t> FileListSlot() {
  // The compiler must read what the file holds, not fold the unfilled bytes
  // it was built with: it can't see where `slot` points.
  const std::uint8_t* slot = kSlot.data();
  __asm__("" : "+r"(slot));
  return {slot, kSlot.size()};
}

}  // namespace launcher::win32
