/*
 * Checks that a path is split at its volume's root and then held open entry by entry, from the
 * root down to the file, against a fake folder tree. Walk turns a run of HoldPath into a plain
 * value, either what was held or the error, plus the opens left afterwards. Most cases put a
 * single odd entry on an otherwise plain path and compare that value. Entries are addressed by
 * depth, an index into kOnThePath.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/HeldFile.h"
#include "platform/HeldPath.h"
#include "platform/LauncherError.h"
#include "tests/doubles/FakeFolderTree.h"

namespace launcher {
namespace {

using fake::FakeEntry;
using fake::FakeFolderTree;
using fake::kTagCloud;
using fake::kTagMountPoint;
using fake::kTagProjFs;
using fake::kTagSymlink;

TEST(HeldPath, EachFormOfTheDiscFolderHasItsVolumesRoot) {
  struct Case {
    std::wstring_view folder;
    VolumePath split;
  };
  const Case cases[] = {
      {L"D:\\", {L"D:\\", {L"res", L"Drassil.exe"}}},
      {L"c:\\Users\\Ann\\Disc\\", {L"c:\\", {L"Users", L"Ann", L"Disc", L"res", L"Drassil.exe"}}},
      {L"\\\\server\\share\\", {L"\\\\server\\share\\", {L"res", L"Drassil.exe"}}},
      {L"\\\\server\\share\\Disc\\", {L"\\\\server\\share\\", {L"Disc", L"res", L"Drassil.exe"}}},
      {L"\\\\?\\Volume{0b1c}\\", {L"\\\\?\\Volume{0b1c}\\", {L"res", L"Drassil.exe"}}},
      {L"\\\\?\\GLOBALROOT\\Device\\CdRom0\\",
       {L"\\\\?\\GLOBALROOT\\Device\\CdRom0\\", {L"res", L"Drassil.exe"}}},
      {L"\\\\?\\C:\\Disc\\", {L"\\\\?\\C:\\", {L"Disc", L"res", L"Drassil.exe"}}},
      {L"\\\\?\\UNC\\server\\share\\Disc\\",
       {L"\\\\?\\UNC\\server\\share\\", {L"Disc", L"res", L"Drassil.exe"}}},
      {L"\\\\.\\D:\\", {L"\\\\.\\D:\\", {L"res", L"Drassil.exe"}}},
      // Windows takes the names of these roots in any case.
      {L"\\\\?\\GlobalRoot\\Device\\CdRom0\\",
       {L"\\\\?\\GlobalRoot\\Device\\CdRom0\\", {L"res", L"Drassil.exe"}}},
      {L"\\\\?\\globalroot\\device\\cdrom0\\Disc\\",
       {L"\\\\?\\globalroot\\device\\cdrom0\\", {L"Disc", L"res", L"Drassil.exe"}}},
      {L"\\\\?\\unc\\server\\share\\", {L"\\\\?\\unc\\server\\share\\", {L"res", L"Drassil.exe"}}},
      {L"\\\\?\\Unc\\server\\share\\Disc\\",
       {L"\\\\?\\Unc\\server\\share\\", {L"Disc", L"res", L"Drassil.exe"}}},
      // Doubled separators add no name.
      {L"D:\\Disc\\\\", {L"D:\\", {L"Disc", L"res", L"Drassil.exe"}}},
  };
  for (const auto& c : cases) {
    // Copying wide characters into a narrow string works here because these folders are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    EXPECT_EQ(SplitAtVolumeRoot(c.folder, L"res\\Drassil.exe"), c.split);
  }
}

// The error a split raises, 0 for none.
std::uint32_t SplitError(std::wstring_view folder, std::wstring_view name) {
  // The split itself is thrown away; only the error counts. Exceptions of other types pass through
  // and fail the test.
  try {
    SplitAtVolumeRoot(folder, name);
  } catch (const LauncherError& error) {
    return error.Number();
  }
  return 0;
}

TEST(HeldPath, APathWithoutAVolumesRootOrWithDotsIsRefused) {
  // Three of these depend on a current drive or folder, two network forms lack their share, one
  // prefix has nothing after it, two contain dot names and the last is empty.
  const std::wstring_view folders[] = {
      L"Disc\\",
      L"D:Disc\\",
      L"\\Disc\\",
      L"\\\\server\\",
      L"\\\\?\\UNC\\server\\",
      L"\\\\?\\",
      L"D:\\Disc\\..\\",
      L"D:\\.\\Disc\\",
      L"",
  };
  for (const auto folder : folders) {
    SCOPED_TRACE(std::string(folder.begin(), folder.end()));
    EXPECT_EQ(SplitError(folder, L"Kestrin_64.exe"), kErrorBadPathname);
  }
  // Dots are refused in the name as well, where they would lead out of the folder.
  EXPECT_EQ(SplitError(L"D:\\", L"..\\Kestrin_64.exe"), kErrorBadPathname);
}

// Joined, these two must give the last entry of kOnThePath, as the fake tree is filled from that
// entry and the walk starts from these.
constexpr std::wstring_view kDisc = L"D:\\Users\\Ann\\Disc\\";
constexpr std::wstring_view kTool = L"res\\Drassil.exe";
// Every entry from the volume's root down to the tool, the root first.
const std::vector<std::wstring> kOnThePath = {
    L"D:\\",
    L"D:\\Users",
    L"D:\\Users\\Ann",
    L"D:\\Users\\Ann\\Disc",
    L"D:\\Users\\Ann\\Disc\\res",
    L"D:\\Users\\Ann\\Disc\\res\\Drassil.exe",
};

// Putting the file is enough: the tree has the folders above it too, as the walks that succeed
// show.
void PutThePath(FakeFolderTree& tree) { tree.Put(kOnThePath.back(), {}); }

// The walk's outcome: the error, or what it held; then how many opens
// stayed once it let go.
struct Walked {
  std::uint32_t error = 0;
  std::string description;
  bool fileHeld = false;
  std::size_t foldersHeld = 0;
  std::size_t opensLeft = 0;

  // Compares every field, so an expected refusal also states that nothing was held and no open was
  // left behind.
  friend bool operator==(const Walked&, const Walked&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Walked& w) {
    return os << "error " << w.error << " (" << w.description << "), file held " << w.fileHeld
              << ", " << w.foldersHeld << " folders held, " << w.opensLeft << " opens left";
  }
};

Walked Walk(FakeFolderTree& tree) {
  Walked walked;
  try {
    // Lives only inside the try block, so its opens are released before they are counted below,
    // whether the walk succeeded or threw.
    const HeldPath held = HoldPath(tree, kDisc, kTool, "res\\Drassil.exe");
    walked.fileHeld = held.file != nullptr;
    walked.foldersHeld = held.folders.size();
  } catch (const LauncherError& error) {
    walked.error = error.Number();
    // Joins the two texts so that one comparison covers both the message and the file it is about.
    walked.description = error.Description() + " / " + error.Subject();
  }
  walked.opensLeft = tree.Opens();
  return walked;
}

// The file is counted apart from the folders: six entries on the path make five folders, the root
// among them. This has to stay below kOnThePath, since objects at this level are initialised in
// the order they are defined.
const Walked kHeld{0, "", true, kOnThePath.size() - 1, 0};
Walked Refused(std::uint32_t error, const std::string& description) {
  // Whichever entry is at fault, the message names the file that was asked for, not the folder
  // that caused the refusal.
  return {error, "res\\Drassil.exe " + description + " / res\\Drassil.exe", false, 0, 0};
}
const Walked kAnotherFile =
    Refused(kErrorInvalidImageHash, "is not the file the disc was made with");
const Walked kServedByProvider =
    Refused(kErrorInvalidImageHash,
            "is kept by a sync or storage provider that could change it after the check: copy the "
            "disc to a folder that isn't synced and run it from there");

// The path with the entry at `depth` put as `entry` (a folder but at the
// file's depth), with `attributes` beside the directory and reparse-point
// ones.
Walked WalkWith(std::size_t depth, std::uint32_t tag, bool dataElsewhere = false,
                std::uint32_t attributes = 0) {
  FakeFolderTree tree;
  PutThePath(tree);
  const bool file = depth + 1 == kOnThePath.size();
  // Replaces one entry of the complete path and leaves the rest plain, so the outcome is due to
  // this entry alone. The entry remains a folder at depths 0 to 4 and a file at depth 5.
  tree.Put(kOnThePath[depth], FakeEntry{!file, tag, dataElsewhere, attributes});
  return Walk(tree);
}

TEST(HeldPath, ALinkAnywhereOnThePathIsRefusedAsAnotherFile) {
  // Four tags at five depths make 20 walks. A link in a folder's place is as bad as one in the
  // file's, since either leads the path somewhere else.
  const std::uint32_t redirecting[] = {kTagMountPoint, kTagSymlink, 0xA000001D /* WSL link */,
                                       kReparseTagAppExecLink};
  // Below the root: a volume's root is no reparse point.
  for (std::size_t depth = 1; depth < kOnThePath.size(); ++depth) {
    for (const std::uint32_t tag : redirecting) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", tag " << std::hex << tag);
      EXPECT_EQ(WalkWith(depth, tag), kAnotherFile);
    }
  }
}

// Both are indexes into kOnThePath and must be adjusted if that path gains or loses an entry.
constexpr std::size_t kFileDepth = 5;
constexpr std::size_t kFolderDepth = 3;  // the disc folder

// Three outcomes are told apart. Data is held if the entry has no tag or one of the two tags the
// system serves itself, and no offline or recall attribute. Links count as another file.
// Everything else, unknown tags included, counts as a provider's, so a new kind of tag is refused
// until someone adds it. The attributes weigh more than the tag: a compressed file that is
// recalled on access is refused.
TEST(HeldPath, OnlyDataTheSystemServesItselfIsHeld) {
  struct Case {
    const char* what;
    std::size_t depth;
    std::uint32_t tag;
    std::uint32_t attributes;
    Walked walked;
  };
  constexpr std::uint32_t kRecallOnData = kFileAttributeRecallOnDataAccess;
  constexpr std::uint32_t kRecallOnOpen = kFileAttributeRecallOnOpen;
  constexpr std::uint32_t kOffline = kFileAttributeOffline;
  // Read-only, hidden, system, archive, sparse, NTFS-compressed, not
  // indexed, encrypted, integrity-checked: the volume's own data, each.
  constexpr std::uint32_t kHarmless =
      0x1 | 0x2 | 0x4 | 0x20 | 0x200 | 0x800 | 0x2000 | 0x4000 | 0x8000;
  // A vector, because the loop below appends 16 more rows.
  std::vector<Case> cases = {
      {"a plain file", kFileDepth, 0, 0, kHeld},
      {"a plain folder", kFolderDepth, 0, 0, kHeld},
      {"a file with harmless attributes", kFileDepth, 0, kHarmless, kHeld},
      {"a folder with harmless attributes", kFolderDepth, 0, kHarmless, kHeld},
      {"a compressed file", kFileDepth, kReparseTagWof, 0, kHeld},
      {"a deduplicated file", kFileDepth, kReparseTagDedup, 0, kHeld},
      {"a symbolic link", kFileDepth, kTagSymlink, 0, kAnotherFile},
      {"a mount point", kFolderDepth, kTagMountPoint, 0, kAnotherFile},
      {"an App Execution Alias", kFileDepth, kReparseTagAppExecLink, 0, kAnotherFile},
      {"a cloud folder", kFolderDepth, kTagCloud, 0, kServedByProvider},
      {"a cloud folder not yet listed", kFolderDepth, kTagCloud, kRecallOnOpen, kServedByProvider},
      {"a dehydrated cloud file", kFileDepth, kTagCloud | 0x3000, kRecallOnData, kServedByProvider},
      {"a projected file", kFileDepth, kTagProjFs, 0, kServedByProvider},
      {"a projected folder", kFolderDepth, kTagProjFs, 0, kServedByProvider},
      {"another vendor's tag", kFileDepth, 0x0000C0DE, 0, kServedByProvider},
      {"a tag of Windows' not known here", kFileDepth, 0x80000099, 0, kServedByProvider},
      {"a storage manager's tag", kFileDepth, 0xC0000004, 0, kServedByProvider},
      {"another vendor's tag on a folder", kFolderDepth, 0x0000C0DE, 0, kServedByProvider},
      // Taken by its whole tag, not by a mask: a cloud variant's bits on
      // the compressed file's tag make another tag.
      {"compression's tag with a variant's bits", kFileDepth, kReparseTagWof | 0x1000, 0,
       kServedByProvider},
      {"a file recalled on access", kFileDepth, 0, kRecallOnData, kServedByProvider},
      {"a file recalled on open", kFileDepth, 0, kRecallOnOpen, kServedByProvider},
      {"an offline file", kFileDepth, 0, kOffline, kServedByProvider},
      {"a folder recalled on access", kFolderDepth, 0, kRecallOnData, kServedByProvider},
      {"a folder recalled on open", kFolderDepth, 0, kRecallOnOpen, kServedByProvider},
      {"an offline folder", kFolderDepth, 0, kOffline, kServedByProvider},
      {"the volume's root offline", 0, 0, kOffline, kServedByProvider},
      {"a compressed file recalled on access", kFileDepth, kReparseTagWof, kRecallOnData,
       kServedByProvider},
      {"a deduplicated file offline", kFileDepth, kReparseTagDedup, kOffline, kServedByProvider},
  };
  // Fully hydrated or not, each provider's variant keeps the cloud tag.
  for (std::uint32_t variant = 0; variant < 16; ++variant) {
    // The variant sits in bits 12 to 15 of the tag: variant 3 adds 0x3000, the value the
    // dehydrated file above carries.
    cases.push_back(
        {"a cloud file", kFileDepth, kTagCloud | (variant << 12), 0, kServedByProvider});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.what << ", tag " << std::hex << c.tag << ", attributes " << c.attributes);
    EXPECT_EQ(WalkWith(c.depth, c.tag, false, c.attributes), c.walked);
  }
}

TEST(HeldPath, AFileTheSystemServesIsReadThroughItsFilterAndMustStayTheFileHeld) {
  // These files need a second open to be read through the system's filter, and that open could
  // reach a different file. The last argument makes it do so, and the walk must notice. An
  // untagged file has no second open, so the same setting changes nothing for it.
  for (const std::uint32_t tag : {kReparseTagWof, kReparseTagDedup}) {
    SCOPED_TRACE(testing::Message() << std::hex << tag);
    // Made a link between the open that checked it and the one that reads it.
    EXPECT_EQ(WalkWith(kFileDepth, tag, true), kAnotherFile);
  }
  // A plain file is read through its first open.
  EXPECT_EQ(WalkWith(kFileDepth, 0, true), kHeld);
}

TEST(HeldPath, WhatIsNoUsablePathFailsAsTheWholePathsOpen) {
  struct Case {
    const char* what;
    void (*arrange)(FakeFolderTree&);
    std::uint32_t error;
  };
  // Errors 2, 3, 5 and 21 are Windows' file not found, path not found, access denied and device
  // not ready. A missing last name gives 2, while a missing or unsuitable folder above it gives 3,
  // just as opening the whole path at once would.
  const Case cases[] = {
      {"the file missing", [](FakeFolderTree& t) { t.Put(kOnThePath[4], {true}); }, 2},
      {"its folder missing", [](FakeFolderTree& t) { t.Put(kOnThePath[3], {true}); }, 3},
      {"a file where its folder should be",
       [](FakeFolderTree& t) { t.Put(kOnThePath[4], {false}); }, 3},
      {"a folder where the file should be", [](FakeFolderTree& t) { t.Put(kOnThePath[5], {true}); },
       5},
      {"the file denied",
       [](FakeFolderTree& t) {
         // The path is put first so that the refusal is the only reason for the open to fail.
         PutThePath(t);
         t.Refuse(kOnThePath[5], 5);
       },
       5},
      {"the drive not ready",
       [](FakeFolderTree& t) {
         PutThePath(t);
         t.Refuse(kOnThePath[0], 21);
       },
       21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolderTree tree;
    c.arrange(tree);
    // The wording is the same for each of these; only the number tells them apart.
    EXPECT_EQ(Walk(tree), Refused(c.error, "could not be opened"));
  }
}

// What others meet while the file is held and after: renaming the entry,
// writing it; then how many opens are left, renaming it, and the walk.
std::vector<std::uint32_t> OthersMeet(const std::wstring& entry) {
  FakeFolderTree tree;
  PutThePath(tree);
  std::vector<std::uint32_t> met;
  {
    // The inner block sets how long the path is held. What follows it sees the state after
    // release.
    const HeldPath held = HoldPath(tree, kDisc, kTool, "res\\Drassil.exe");
    // A braced list is evaluated from left to right, so the rename is tried before the write. Had
    // the rename worked, the write would look for a name that no longer exists.
    met = {tree.Rename(entry), tree.OpenForWriting(entry)};
  }
  met.push_back(static_cast<std::uint32_t>(tree.Opens()));
  met.push_back(tree.Rename(entry));
  // Runs after a rename that is expected to work, so it should fail: with 2 if the file was
  // renamed and with 3 if one of its folders was.
  met.push_back(Walk(tree).error);
  return met;
}

TEST(HeldPath, NothingOnThePathCanBeRenamedWhileTheFileIsHeld) {
  constexpr std::uint32_t kSharing = kErrorSharingViolation;
  // Below the root: a volume's root can't be renamed anyway. The file can't
  // be written either; its folders can (others may add files to them).
  // Once let go, the path leads nowhere after the rename.
  const std::vector<std::uint32_t> folder = {kSharing, 0, 0, 0, 3};
  // In order: rename refused, writing refused, no opens left, rename allowed, then file not found.
  // The folder's row differs in the second value, as writing is allowed, and in the last, as the
  // path is not found.
  const std::vector<std::uint32_t> file = {kSharing, kSharing, 0, 0, 2};
  for (std::size_t depth = 1; depth < kOnThePath.size(); ++depth) {
    const std::wstring& entry = kOnThePath[depth];
    SCOPED_TRACE(std::string(entry.begin(), entry.end()));
    EXPECT_EQ(OthersMeet(entry), depth + 1 == kOnThePath.size() ? file : folder);
  }
}

TEST(HeldPath, TheShareOfANetworkPathIsItsRoot) {
  FakeFolderTree tree;
  tree.Put(L"\\\\server\\share\\Disc\\Kestrin_64.exe", {});
  // Puts a link directly below the share. Its refusal shows that the walk checks this folder as an
  // ordinary entry and doesn't take it for part of the root.
  tree.Put(L"\\\\server\\share\\Disc", FakeEntry{true, kTagSymlink});
  try {
    HoldPath(tree, L"\\\\server\\share\\Disc\\", L"Kestrin_64.exe", "Kestrin_64.exe");
    ADD_FAILURE() << "held";
  } catch (const LauncherError& error) {
    EXPECT_EQ(error.Number(), kErrorInvalidImageHash);
  }
  // Turns the link back into a plain folder, so the second walk succeeds. It holds two folders,
  // the share's root and Disc; the server alone is not an entry.
  tree.Put(L"\\\\server\\share\\Disc", FakeEntry{true});
  EXPECT_EQ(HoldPath(tree, L"\\\\server\\share\\Disc\\", L"Kestrin_64.exe", "Kestrin_64.exe")
                .folders.size(),
            2U);
}

}  // namespace
}  // namespace launcher
