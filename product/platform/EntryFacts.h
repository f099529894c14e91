// What an open file or folder says of itself (FILE_ATTRIBUTE_TAG_INFO), for
// the walk of a held path (platform/HeldPath.h) and a held file judged
// again at its use (platform/HeldFile.h); and which file it is, for the
// walk and a start's image check (platform/SuspendedProcess.h).
#pragma once

#include <cstdint>

namespace launcher {

struct EntryFacts {
  std::uint32_t attributes = 0;
  std::uint32_t reparseTag = 0;  // meaningful with the reparse-point attribute only
};

// Which file an open entry is: its volume's serial number and its number
// there (BY_HANDLE_FILE_INFORMATION).
struct EntryIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;

  friend bool operator==(const EntryIdentity&, const EntryIdentity&) = default;
};

}  // namespace launcher
