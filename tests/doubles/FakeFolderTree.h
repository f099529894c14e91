// An in-memory folder tree for the path walk's host tests: folders and files
// by full path, any of them a reparse point with its tag, and the opens the
// walk holds with their share modes, so that a test can try to rename or
// write what is held as another program would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/HeldPath.h"
#include "platform/WindowsErrors.h"

namespace launcher::fake {

// Reparse tags as Windows defines them, beside those the launcher names
// (platform/HeldPath.h).
inline constexpr std::uint32_t kTagMountPoint = 0xA0000003;  // junctions and mount points
inline constexpr std::uint32_t kTagSymlink = 0xA000000C;
// A placeholder of a synced cloud folder; its providers' variants set bits
// 12-15 (0x9000101A ... 0x9000F01A).
inline constexpr std::uint32_t kTagCloud = 0x9000001A;
inline constexpr std::uint32_t kTagProjFs = 0x9000001C;  // a file projected by its provider

struct FakeEntry {
  bool folder = false;
  std::uint32_t reparseTag = 0;  // 0: no reparse point
  // Opened through its filter, the name leads to another file, as when the
  // file was made a link between the two opens.
  bool dataElsewhere = false;
  std::uint32_t attributes = 0;  // beside the directory and reparse-point ones
};

class FakeFolderTree final : public FolderTree {
 public:
  FakeFolderTree() = default;
  FakeFolderTree(const FakeFolderTree&) = delete;
  FakeFolderTree& operator=(const FakeFolderTree&) = delete;
  // Entries opened from it must go first.
  ~FakeFolderTree() override = default;

  // `path` (such as L"D:\\Disc\\res\\Drassil.exe"), and the folders above
  // it as plain folders where none is put yet.
  void Put(std::wstring_view path, FakeEntry entry);
  // An entry whose open fails with `error`.
  void Refuse(std::wstring_view path, std::uint32_t error);

  // What another program meets renaming `path`: 0, ERROR_SHARING_VIOLATION
  // while an open of it doesn't share delete, ERROR_FILE_NOT_FOUND where
  // there is nothing. A renamed entry takes what lies below it along.
  std::uint32_t Rename(std::wstring_view path);
  // The same for opening `path` to write it.
  std::uint32_t OpenForWriting(std::wstring_view path) const;
  // How many opens are held.
  std::size_t Opens() const { return opens_.size(); }

  std::unique_ptr<OpenEntry> OpenRoot(const std::wstring& root) override;
  std::unique_ptr<OpenEntry> OpenItself(const OpenEntry& parent, std::wstring_view name,
                                        EntryRole role) override;
  std::unique_ptr<OpenEntry> OpenData(const OpenEntry& parent, std::wstring_view name) override;

 private:
  class Entry;
  struct Node {
    FakeEntry entry;
    std::uint64_t id = 0;
    std::uint32_t refused = 0;
  };
  struct Open {
    std::wstring key;
    bool sharesWrite = false;
    bool sharesDelete = false;
  };

  Node& Make(const std::wstring& key, bool folder);
  std::unique_ptr<OpenEntry> OpenKey(const std::wstring& key, bool sharesWrite, bool elsewhere);
  std::uint32_t Conflicts(const std::wstring& key, bool Open::*shares) const;

  std::map<std::wstring, Node> nodes_;
  std::map<std::uint64_t, Open> opens_;
  std::uint64_t nextId_ = 1;
};

}  // namespace launcher::fake
