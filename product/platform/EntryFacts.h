// What an open file or folder says of itself (FILE_ATTRIBUTE_TAG_INFO), for
// the walk of a held path (platform/HeldPath.h) and a held file judged
// again at its use (platform/HeldFile.h).
#pragma once

#include <cstdint>

namespace launcher {

struct EntryFacts {
  std::uint32_t attributes = 0;
  std::uint32_t reparseTag = 0;  // meaningful with the reparse-point attribute only
};

}  // namespace launcher
