#include "platform/HeldPath.h"

#include <utility>

#include "platform/HeldFile.h"
#include "platform/LauncherError.h"
#include "platform/Platform.h"
#include "platform/WindowsErrors.h"

namespace launcher {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool SameLetters(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Doubled separators add no name, as Windows reads a path.
void AppendNames(std::wstring_view path, std::vector<std::wstring>& names) {
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > at) names.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
}

[[noreturn]] void BadPath() {
  throw LauncherError(kErrorBadPathname, "The disc folder's path could not be used");
}

[[noreturn]] void CouldNotOpen(std::uint32_t number, const std::string& subject) {
  throw LauncherError(number, subject + " could not be opened", subject);
}

// What `call` returns; its failure raised as the open of the whole path
// would raise it.
template <typename Call>
auto Attempt(Call call, EntryRole role, const std::string& subject) -> decltype(call()) {
  try {
    return call();
  } catch (const LauncherError& error) {
    // A folder on the way that isn't there: the whole path's open says so.
    const bool missingFolder = role == EntryRole::Folder && error.Number() == kErrorFileNotFound;
    CouldNotOpen(missingFolder ? kErrorPathNotFound : error.Number(), subject);
  }
}

}  // namespace

VolumePath SplitAtVolumeRoot(std::wstring_view folder, std::wstring_view relativeName) {
  std::wstring prefix;
  std::size_t rootNames = 0;
  std::vector<std::wstring> names;
  const bool device = folder.size() >= 4 && IsSeparator(folder[0]) && IsSeparator(folder[1]) &&
                      (folder[2] == L'?' || folder[2] == L'.') && IsSeparator(folder[3]);
  if (device) {
    // \\?\X:\, \\?\Volume{...}\: one name; \\?\UNC\server\share\ and
    // \\?\GLOBALROOT\Device\CdRom0\: three.
    prefix = std::wstring(folder.substr(0, 4));
    AppendNames(folder.substr(4), names);
    const bool three =
        !names.empty() && (SameLetters(names[0], L"UNC") || SameLetters(names[0], L"GLOBALROOT"));
    rootNames = three ? 3 : 1;
  } else if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    prefix = L"\\\\";  // \\server\share\: the share is the volume
    AppendNames(folder.substr(2), names);
    rootNames = 2;
  } else if (folder.size() >= 3 && folder[1] == L':' && IsSeparator(folder[2]) &&
             ((folder[0] >= L'A' && folder[0] <= L'Z') ||
              (folder[0] >= L'a' && folder[0] <= L'z'))) {
    prefix = std::wstring(folder.substr(0, 2)) + L'\\';
    AppendNames(folder.substr(3), names);
  } else {
    BadPath();  // relative, or drive-relative (D:Disc)
  }
  if (names.size() < rootNames) BadPath();
  AppendNames(relativeName, names);
  for (const std::wstring& name : names) {
    if (name == L"." || name == L"..") BadPath();
  }
  VolumePath split{std::move(prefix), {}};
  for (std::size_t i = 0; i < rootNames; ++i) split.root += names[i] + L'\\';
  split.names.assign(names.begin() + static_cast<std::ptrdiff_t>(rootNames), names.end());
  return split;
}

EntryVerdict Judge(const EntryFacts& facts, EntryRole role) {
  const bool reparsePoint = (facts.attributes & kFileAttributeReparsePoint) != 0;
  if (reparsePoint) {
    // CreateProcess follows an alias to another program, as Windows follows
    // a name surrogate to another name.
    if (RedirectsName(facts.reparseTag) || facts.reparseTag == kReparseTagAppExecLink) {
      return EntryVerdict::Redirects;
    }
    // Any other filter may hand the data to a user-mode provider, as cloud
    // files and projected files do, or is one we know nothing of.
    if (facts.reparseTag != kReparseTagWof && facts.reparseTag != kReparseTagDedup) {
      return EntryVerdict::ServedByProvider;
    }
  }
  constexpr std::uint32_t kFetchedElsewhere =
      kFileAttributeOffline | kFileAttributeRecallOnOpen | kFileAttributeRecallOnDataAccess;
  if ((facts.attributes & kFetchedElsewhere) != 0) return EntryVerdict::ServedByProvider;
  const bool folder = (facts.attributes & kFileAttributeDirectory) != 0;
  if (role == EntryRole::Folder) return folder ? EntryVerdict::Take : EntryVerdict::FileForFolder;
  if (folder) return EntryVerdict::FolderForFile;
  return reparsePoint ? EntryVerdict::TakeThroughData : EntryVerdict::Take;
}

HeldPath HoldPath(FolderTree& tree, std::wstring_view folder, std::wstring_view relativeName,
                  const std::string& subject) {
  const VolumePath path = SplitAtVolumeRoot(folder, relativeName);
  if (path.names.empty()) BadPath();  // no file named
  HeldPath held;
  held.folders.push_back(
      Attempt([&] { return tree.OpenRoot(path.root); }, EntryRole::Folder, subject));
  const EntryFacts rootFacts =
      Attempt([&] { return held.folders.back()->Facts(); }, EntryRole::Folder, subject);
  switch (Judge(rootFacts, EntryRole::Folder)) {
    case EntryVerdict::Take: break;
    case EntryVerdict::ServedByProvider: throw ServedByProviderError(subject);
    default: CouldNotOpen(kErrorPathNotFound, subject);
  }
  for (std::size_t i = 0; i < path.names.size(); ++i) {
    const std::wstring& name = path.names[i];
    const EntryRole role = i + 1 == path.names.size() ? EntryRole::File : EntryRole::Folder;
    const OpenEntry& parent = *held.folders.back();
    auto entry = Attempt([&] { return tree.OpenItself(parent, name, role); }, role, subject);
    const EntryFacts facts = Attempt([&] { return entry->Facts(); }, role, subject);
    switch (Judge(facts, role)) {
      case EntryVerdict::Redirects: throw NotTheDiscsFile(subject);
      case EntryVerdict::ServedByProvider: throw ServedByProviderError(subject);
      case EntryVerdict::FileForFolder: CouldNotOpen(kErrorPathNotFound, subject);
      case EntryVerdict::FolderForFile: CouldNotOpen(kErrorAccessDenied, subject);
      case EntryVerdict::TakeThroughData: {
        // Opened while the first open still holds the file, so the name can
        // only lead elsewhere if the file was made a link in between.
        auto data = Attempt([&] { return tree.OpenData(parent, name); }, role, subject);
        const auto identity = [&](const OpenEntry& opened) {
          return Attempt([&] { return opened.Identity(); }, role, subject);
        };
        if (identity(*data) != identity(*entry)) throw NotTheDiscsFile(subject);
        entry = std::move(data);
        break;
      }
      case EntryVerdict::Take: break;
    }
    if (role == EntryRole::File) {
      held.file = std::move(entry);
      held.fileFacts = facts;
    } else {
      held.folders.push_back(std::move(entry));
    }
  }
  return held;
}

}  // namespace launcher
