/*
 * Models a folder tree with Windows' share rules, in memory. Put fills a map of nodes keyed by
 * full path. OpenRoot, OpenItself and OpenData build a key and go through OpenKey, which records
 * what the open shares and returns an Entry; destroying the Entry removes that record. Rename and
 * OpenForWriting consult the records to tell whether an open handle stands in the way. The tree
 * must outlive its entries.
 */
#include "tests/doubles/FakeFolderTree.h"

#include <utility>
#include <vector>

#include "platform/LauncherError.h"
#include "platform/Platform.h"
#include "platform/WindowsErrors.h"

namespace launcher::fake {
namespace {

// Where `name` lies in the folder whose key is `parent`; a root's key ends
// in its separator already.
std::wstring ChildKey(const std::wstring& parent, std::wstring_view name) {
  // "D:\" and "a" give "D:\a", then "b" gives "D:\a\b". The parent must not be empty, since its
  // last character is read.
  return parent + (parent.back() == L'\\' ? L"" : L"\\") + std::wstring(name);
}

std::wstring KeyOf(std::wstring_view path) {
  const VolumePath split = SplitAtVolumeRoot(path, L"");
  std::wstring key = split.root;
  for (const std::wstring& name : split.names) key = ChildKey(key, name);
  return key;
}

// The separator check keeps "D:\ab" from counting as below "D:\a", though it starts with the same
// text.
bool IsBelow(const std::wstring& key, const std::wstring& folder) {
  return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 &&
         key[folder.size()] == L'\\';
}

}  // namespace

// Facts and identity are fixed when the entry is opened, so a later Put on the same path doesn't
// change them.
class FakeFolderTree::Entry final : public OpenEntry {
 public:
  Entry(std::map<std::uint64_t, Open>& opens, std::uint64_t handle, std::wstring key,
        EntryFacts facts, EntryIdentity identity)
      : opens_(opens), handle_(handle), key_(std::move(key)), facts_(facts), identity_(identity) {}
  // A copy would drop the open's record while the other entry still stands for it.
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() override { opens_.erase(handle_); }

  EntryFacts Facts() const override { return facts_; }
  EntryIdentity Identity() const override { return identity_; }
  const std::wstring& Key() const { return key_; }

 private:
  std::map<std::uint64_t, Open>& opens_;
  std::uint64_t handle_;
  std::wstring key_;
  EntryFacts facts_;
  EntryIdentity identity_;
};

// An existing node is returned untouched, whatever `folder` says, so it keeps its id and thus its
// identity.
FakeFolderTree::Node& FakeFolderTree::Make(const std::wstring& key, bool folder) {
  auto [found, added] = nodes_.try_emplace(key);
  if (added) {
    found->second.entry.folder = folder;
    found->second.id = nextId_++;
  }
  return found->second;
}

void FakeFolderTree::Put(std::wstring_view path, FakeEntry entry) {
  const VolumePath split = SplitAtVolumeRoot(path, L"");
  std::wstring key = split.root;
  Make(key, true);
  for (const std::wstring& name : split.names) {
    key = ChildKey(key, name);
    Make(key, true);
  }
  // The loop has already made the last name as a folder, and this overwrites its entry. Putting a
  // path again replaces the entry but keeps its id and any refusal.
  Make(key, entry.folder).entry = entry;
}

void FakeFolderTree::Refuse(std::wstring_view path, std::uint32_t error) {
  // The path must have been put before; at() throws std::out_of_range otherwise.
  nodes_.at(KeyOf(path)).refused = error;
}

// `shares` picks the flag to test, so one loop serves renaming and writing. Opens of this very key
// count, not those below it.
std::uint32_t FakeFolderTree::Conflicts(const std::wstring& key, bool Open::*shares) const {
  for (const auto& [handle, open] : opens_) {
    if (open.key == key && !(open.*shares)) return kErrorSharingViolation;
  }
  return 0;
}

std::uint32_t FakeFolderTree::Rename(std::wstring_view path) {
  const std::wstring key = KeyOf(path);
  if (!nodes_.contains(key)) return kErrorFileNotFound;
  // Renaming asks for delete access, which every open must share.
  if (const std::uint32_t error = Conflicts(key, &Open::sharesDelete)) return error;
  // Keys are gathered first, because taking nodes out and putting them back during the walk would
  // disturb it.
  std::vector<std::wstring> moved;
  for (const auto& [other, node] : nodes_) {
    if (other == key || IsBelow(other, key)) moved.push_back(other);
  }
  for (const std::wstring& old : moved) {
    auto node = nodes_.extract(old);
    // Renaming "D:\a" turns "D:\a\b" into "D:\a.old\b". Moving the map node keeps its id and
    // settings.
    node.key() = key + L".old" + old.substr(key.size());
    nodes_.insert(std::move(node));
  }
  return 0;
}

std::uint32_t FakeFolderTree::OpenForWriting(std::wstring_view path) const {
  const std::wstring key = KeyOf(path);
  // Reports what opening would return, but records no open of its own.
  if (!nodes_.contains(key)) return kErrorFileNotFound;
  return Conflicts(key, &Open::sharesWrite);
}

std::unique_ptr<OpenEntry> FakeFolderTree::OpenKey(const std::wstring& key, bool sharesWrite,
                                                   bool elsewhere) {
  const auto found = nodes_.find(key);
  if (found == nodes_.end()) throw LauncherError(kErrorFileNotFound, "not found");
  const Node& node = found->second;
  // Both failures are raised before the open is recorded, so a failed open blocks nothing later.
  if (node.refused != 0) throw LauncherError(node.refused, "refused");
  EntryFacts facts{node.entry.attributes | (node.entry.folder ? kFileAttributeDirectory : 0),
                   node.entry.reparseTag};
  if (node.entry.reparseTag != 0) facts.attributes |= kFileAttributeReparsePoint;
  // Data that lies elsewhere gets another identity than the entry itself: node 7 reports 1007, so
  // comparing the two opens shows the difference.
  const EntryIdentity identity{1, elsewhere ? node.id + 1000 : node.id};
  const std::uint64_t handle = nextId_++;
  // Delete access is not shared, so while this entry lives Rename of its path returns a sharing
  // violation.
  opens_[handle] = {key, sharesWrite, false};
  return std::make_unique<Entry>(opens_, handle, key, facts, identity);
}

std::unique_ptr<OpenEntry> FakeFolderTree::OpenRoot(const std::wstring& root) {
  return OpenKey(root, true, false);
}

std::unique_ptr<OpenEntry> FakeFolderTree::OpenItself(const OpenEntry& parent,
                                                      std::wstring_view name, EntryRole role) {
  // Every entry a FolderTree hands out is its own kind.
  const auto& folder = static_cast<const Entry&>(parent);
  // A folder stays open to writers, while an entry in another role blocks OpenForWriting as long
  // as it is held.
  return OpenKey(ChildKey(folder.Key(), name), role == EntryRole::Folder, false);
}

std::unique_ptr<OpenEntry> FakeFolderTree::OpenData(const OpenEntry& parent,
                                                    std::wstring_view name) {
  const std::wstring key = ChildKey(static_cast<const Entry&>(parent).Key(), name);
  const auto found = nodes_.find(key);
  // A missing node must not be dereferenced here; OpenKey then raises the not-found error.
  return OpenKey(key, false, found != nodes_.end() && found->second.entry.dataElsewhere);
}

}  // namespace launcher::fake
