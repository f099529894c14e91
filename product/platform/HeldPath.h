// A disc file held together with the path to it. From the volume's root
// down, each folder and then the file is opened relative to the one above
// it and kept open without sharing delete, so that nothing on the path can
// be renamed, replaced or deleted until the holder lets go; the file lets
// others only read it. No entry on the path may be a reparse point that
// redirects a name (a junction, symbolic link or mount point): what Windows
// opens by the full path later is then what was held. Of the reparse points
// that don't redirect a name, only those whose data the system serves
// itself stay usable (files compressed by compact.exe, deduplicated files):
// such a file is opened once more through the filter that serves its data,
// and must be the file already held. Every entry whose bytes or names a
// user-mode provider serves is refused, as the hash is one read and the
// loader's and its later page-ins are others.
//
// The decisions live here, apart from Windows; a FolderTree opens the
// entries (platform/win32 for real, platform/fake for the host tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LauncherError.h"
#include "platform/EntryFacts.h"
#include "platform/WindowsErrors.h"

namespace launcher {

inline constexpr std::uint32_t kFileAttributeReparsePoint = 0x400;
// Attributes that say the entry's data, or a folder's listing, is fetched
// by whoever keeps it elsewhere (a sync provider, a storage manager) when
// it is read or opened.
inline constexpr std::uint32_t kFileAttributeOffline = 0x00001000;
inline constexpr std::uint32_t kFileAttributeRecallOnOpen = 0x00040000;
inline constexpr std::uint32_t kFileAttributeRecallOnDataAccess = 0x00400000;

// The reparse tags the system's own filters serve from the volume itself:
// compact.exe's compression (WOF) and Data Deduplication.
inline constexpr std::uint32_t kReparseTagWof = 0x80000017;
inline constexpr std::uint32_t kReparseTagDedup = 0x80000013;
// An App Execution Alias: an empty file that CreateProcess follows to the
// app it names.
inline constexpr std::uint32_t kReparseTagAppExecLink = 0x8000001B;

// IsReparseTagNameSurrogate: the tag stands for another name (a junction,
// a mount point, a symbolic link), rather than for data a filter serves.
constexpr bool RedirectsName(std::uint32_t reparseTag) { return (reparseTag & 0x20000000U) != 0; }

// An entry held open; let go when destroyed. Both calls throw LauncherError
// with the Windows error.
class OpenEntry {
 public:
  virtual ~OpenEntry() = default;
  virtual EntryFacts Facts() const = 0;
  virtual EntryIdentity Identity() const = 0;
};

enum class EntryRole { Folder, File };

class FolderTree {
 public:
  virtual ~FolderTree() = default;

  // The volume's root folder, `root` ending in its separator.
  virtual std::unique_ptr<OpenEntry> OpenRoot(const std::wstring& root) = 0;
  // `name` in `parent`, the entry itself where it is a reparse point. A
  // folder lets others read and write it, a file only read it; neither lets
  // anyone delete or rename it.
  virtual std::unique_ptr<OpenEntry> OpenItself(const OpenEntry& parent, std::wstring_view name,
                                                EntryRole role) = 0;
  // The file `name` in `parent` opened again as OpenItself opens a file,
  // but through the filter that serves its reparse point's data: opened as
  // itself, a compressed or deduplicated file reads as the volume keeps it,
  // a sparse stream of zeros in place of its data.
  virtual std::unique_ptr<OpenEntry> OpenData(const OpenEntry& parent, std::wstring_view name) = 0;
};

// A path split where its volume's root ends: the root as Windows opens it
// (D:\, \\server\share\, \\?\Volume{...}\, \\?\GLOBALROOT\Device\CdRom0\)
// and the names below it.
struct VolumePath {
  std::wstring root;
  std::vector<std::wstring> names;

  friend bool operator==(const VolumePath&, const VolumePath&) = default;
};

// `relativeName` below `folder`, split. Throws LauncherError
// (ERROR_BAD_PATHNAME) for a path that names no volume's root or holds a
// "." or ".." component.
VolumePath SplitAtVolumeRoot(std::wstring_view folder, std::wstring_view relativeName);

enum class EntryVerdict {
  Take,              // an entry of the kind wanted
  TakeThroughData,   // a file the system's own filter serves (compressed, deduplicated)
  Redirects,         // a junction, symbolic link, mount point or App Execution Alias
  ServedByProvider,  // a cloud or projected placeholder, an offline file, another filter's tag
  FileForFolder,     // a file where the path needs a folder
  FolderForFile,     // a folder where the file should be
};

// Folders are judged as files are: what lies below a folder that a
// provider serves is that provider's to serve, and it may make a plain file
// there a placeholder of its own. A cloud file is refused even fully
// hydrated: it keeps its tag, and its provider may dehydrate it and serve
// it again at any later read, a running image's page-ins included; nothing
// on the file tells of a provider that won't.
EntryVerdict Judge(const EntryFacts& facts, EntryRole role);

// What an entry judged ServedByProvider raises; `name` as the launcher
// names the file.
inline LauncherError ServedByProviderError(const std::string& name) {
  return {kErrorInvalidImageHash,
          name +
              " is kept by a sync or storage provider that could change it after the check: "
              "copy the disc to a folder that isn't synced and run it from there",
          name};
}

using HeldFolders = std::vector<std::unique_ptr<OpenEntry>>;

// Everything on the path, held until destroyed.
struct HeldPath {
  HeldFolders folders;  // the root first
  std::unique_ptr<OpenEntry> file;
  EntryFacts fileFacts;  // as the file's verdict was reached on them
};

// `relativeName` below `folder`, held with every folder above it up to the
// volume's root. `subject` names the file in errors (UTF-8). Throws
// LauncherError: ERROR_INVALID_IMAGE_HASH and "X is not the file the disc
// was made with" where the path redirects a name, ERROR_INVALID_IMAGE_HASH
// and ServedByProviderError's text where a provider serves an entry on it,
// else "X could not be opened" with the error Windows gives opening the
// whole path at once (a missing folder ERROR_PATH_NOT_FOUND, a folder for
// the file ERROR_ACCESS_DENIED).
HeldPath HoldPath(FolderTree& tree, std::wstring_view folder, std::wstring_view relativeName,
                  const std::string& subject);

}  // namespace launcher
