// The list of the files the disc was made with, as the release writes it
// into Launcher.exe's slot (disc/file_list.py holds the format): for each
// file the launcher loads or starts, its size and SHA-256. Reading is pure
// and by the same rules as file_list.py's `read`: an unfilled slot is no
// list, and anything else that is not exactly the six listed files in
// their order is a damaged list, which the launcher refuses to run with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "launcher/LaunchPlan.h"
#include "platform/ComponentFunction.h"
#include "platform/Sha256Digest.h"

namespace launcher {

// Every file the launcher loads or starts, as it names them, in the list's order.
inline constexpr std::array<std::wstring_view, 6> kListedFiles = {
    kWinIoLibrary, kOstrelLibrary, kSetup64, kSetup32, kQuorvelTool, kDrassilTool};

inline constexpr std::size_t kFileListSlotBytes = 4096;

// The name of the section that holds the slot in the launcher's and the
// preview's files. A macro only because a section attribute takes a literal.
#define LAUNCHER_FILE_LIST_SECTION ".dlist"
inline constexpr std::string_view kFileListSection = LAUNCHER_FILE_LIST_SECTION;

struct ListedFile {
  std::wstring_view name;  // one of kListedFiles
  std::uint64_t size;
  Sha256Digest sha256;
};

// A slot the build left unfilled: a developer's launcher.
struct NoFileList {};
// A filled slot that breaks the format's rules.
struct DamagedFileList {};
struct FileList {
  std::array<ListedFile, kListedFiles.size()> files;

  // The entry for `name`; nullptr for a file the list doesn't know.
  const ListedFile* Find(std::wstring_view name) const;
};

using FileListReading = std::variant<NoFileList, FileList, DamagedFileList>;

FileListReading ReadFileList(std::span<const std::uint8_t> slot);

}  // namespace launcher
