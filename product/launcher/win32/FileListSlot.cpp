#include "launcher/win32/FileListSlot.h"

#include "launcher/FileList.h"

// The build says, always, whether it is a release build (CMake's
// LAUNCHER_FILE_LIST_REQUIRED): a build that forgot to would otherwise be a
// developer's one without anyone choosing it.
#ifndef LAUNCHER_FILE_LIST_REQUIRED
#error "LAUNCHER_FILE_LIST_REQUIRED must be 0 or 1: the root CMakeLists.txt defines it"
#endif
static_assert(LAUNCHER_FILE_LIST_REQUIRED == 0 || LAUNCHER_FILE_LIST_REQUIRED == 1);

namespace launcher::win32 {
namespace {

constexpr FileListNeed kThisBuildsNeed =
    LAUNCHER_FILE_LIST_REQUIRED == 1 ? FileListNeed::kRequired : FileListNeed::kOptional;

// A read-only section of its own, so the release finds the slot by name;
// constant-initialized, so no code at start-up writes over what the release
// wrote.
__attribute__((section(LAUNCHER_FILE_LIST_SECTION), used)) constinit const FileListSlotBytes kSlot =
    UnfilledFileListSlot(kThisBuildsNeed);

}  // namespace

std::span<const std::uint8_t> FileListSlot() {
  // The compiler must read what the file holds, not fold the unfilled bytes
  // it was built with: it can't see where `slot` points.
  const std::uint8_t* slot = kSlot.data();
  __asm__("" : "+r"(slot));
  return {slot, kSlot.size()};
}

}  // namespace launcher::win32
