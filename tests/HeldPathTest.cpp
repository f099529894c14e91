#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/HeldFile.h"
#include "platform/HeldPath.h"
#include "platform/LauncherError.h"
#include "platform/fake/FakeFolderTree.h"

namespace launcher {
namespace {

using fake::FakeEntry;
using fake::FakeFolderTree;
using fake::kTagCloud;
using fake::kTagCompressed;
using fake::kTagDedup;
using fake::kTagMountPoint;
using fake::kTagSymlink;

TEST(HeldPath, EachFormOfTheDiscFolderHasItsVolumesRoot) {
  struct Case {
    std::wstring_view folder;
    // The root with its final backslash, then the folder's names and the file's in one list.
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
      // Doubled separators add no name.
      {L"D:\\Disc\\\\", {L"D:\\", {L"Disc", L"res", L"Drassil.exe"}}},
  };
  for (const auto& c : cases) {
    // Narrows each character by itself, which is enough for the ASCII paths used here.
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    EXPECT_EQ(SplitAtVolumeRoot(c.folder, L"res\\Drassil.exe"), c.split);
  }
}

TEST(HeldPath, APathWithoutAVolumesRootOrWithDotsIsRefused) {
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
    try {
      SplitAtVolumeRoot(folder, L"Kestrin_64.exe");
      ADD_FAILURE() << "split";
    } catch (const LauncherError& error) {
      EXPECT_EQ(error.Number(), kErrorBadPathname);
    }
  }
  EXPECT_THROW(SplitAtVolumeRoot(L"D:\\", L"..\\Kestrin_64.exe"), LauncherError);
}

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

// One Put of the file is enough for the whole path: kHeld expects five folders although none is
// put by itself.
void PutThePath(FakeFolderTree& tree) { tree.Put(kOnThePath.back(), {}); }

// The walk's outcome: held, or the error's number and description.
struct Walked {
  std::optional<LauncherError> error;
  bool fileHeld = false;
  std::size_t foldersHeld = 0;
};

Walked Walk(FakeFolderTree& tree) {
  Walked walked;
  try {
    const HeldPath held = HoldPath(tree, kDisc, kTool, "res\\Drassil.exe");
    walked.fileHeld = held.file != nullptr;
    walked.foldersHeld = held.folders.size();
  } catch (const LauncherError& error) {
    walked.error = error;
  }
  return walked;
}

TEST(HeldPath, ALinkAnywhereOnThePathIsRefusedAsAnotherFile) {
  const std::uint32_t redirecting[] = {kTagMountPoint, kTagSymlink, 0xA000001D /* WSL link */};
  // Below the root: a volume's root is no reparse point.
  for (std::size_t depth = 1; depth < kOnThePath.size(); ++depth) {
    for (const std::uint32_t tag : redirecting) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", tag " << std::hex << tag);
      FakeFolderTree tree;
      PutThePath(tree);
      const bool file = depth + 1 == kOnThePath.size();
      tree.Put(kOnThePath[depth], FakeEntry{!file, tag});
      const Walked walked = Walk(tree);
      ASSERT_TRUE(walked.error);
      EXPECT_EQ(walked.error->Number(), kErrorInvalidImageHash);
      EXPECT_EQ(walked.error->Description(),
                "res\\Drassil.exe is not the file the disc was made with");
      EXPECT_EQ(walked.error->Subject(), "res\\Drassil.exe");
      EXPECT_EQ(tree.Opens(), 0U) << "something stayed held";
    }
  }
}

TEST(HeldPath, ReparsePointsThatServeDataAreHeld) {
  struct Case {
    const char* what;
    std::size_t depth;
    std::uint32_t tag;
  };
  const Case cases[] = {
      {"a cloud file", 5, kTagCloud},          {"a cloud file of another provider", 5, 0x9000301A},
      {"a deduplicated file", 5, kTagDedup},   {"a compressed file", 5, kTagCompressed},
      {"a synced cloud folder", 2, kTagCloud}, {"its subfolder", 4, kTagCloud},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolderTree tree;
    PutThePath(tree);
    const bool file = c.depth + 1 == kOnThePath.size();
    tree.Put(kOnThePath[c.depth], FakeEntry{!file, c.tag});
    const Walked walked = Walk(tree);
    EXPECT_FALSE(walked.error) << walked.error->Description();
    EXPECT_TRUE(walked.fileHeld);
    EXPECT_EQ(walked.foldersHeld, kOnThePath.size() - 1);
    EXPECT_EQ(tree.Opens(), 0U);
  }
}

TEST(HeldPath, WhatIsNoUsablePathFailsAsTheWholePathsOpen) {
  struct Case {
    const char* what;
    void (*arrange)(FakeFolderTree&);
    std::uint32_t error;
    const char* description;
  };
  const char* const differs = "res\\Drassil.exe is not the file the disc was made with";
  const char* const unopened = "res\\Drassil.exe could not be opened";
  const Case cases[] = {
      {"the file missing", [](FakeFolderTree& t) { t.Put(kOnThePath[4], {true}); }, 2, unopened},
      {"its folder missing", [](FakeFolderTree& t) { t.Put(kOnThePath[3], {true}); }, 3, unopened},
      {"a file where its folder should be",
       [](FakeFolderTree& t) { t.Put(kOnThePath[4], {false}); }, 3, unopened},
      {"a folder where the file should be", [](FakeFolderTree& t) { t.Put(kOnThePath[5], {true}); },
       5, unopened},
      {"the file denied",
       [](FakeFolderTree& t) {
         PutThePath(t);
         t.Refuse(kOnThePath[5], 5);
       },
       5, unopened},
      {"the drive not ready",
       [](FakeFolderTree& t) {
         PutThePath(t);
         t.Refuse(kOnThePath[0], 21);
       },
       21, unopened},
      // The cloud file made a link between the open that checked it and the
      // one that reads it.
      {"a cloud file that leads elsewhere once read",
       [](FakeFolderTree& t) {
         PutThePath(t);
         t.Put(kOnThePath[5], FakeEntry{false, kTagCloud, true});
       },
       kErrorInvalidImageHash, differs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolderTree tree;
    c.arrange(tree);
    const Walked walked = Walk(tree);
    ASSERT_TRUE(walked.error);
    EXPECT_EQ(walked.error->Number(), c.error);
    EXPECT_EQ(walked.error->Description(), c.description);
    EXPECT_EQ(tree.Opens(), 0U);
  }
}

TEST(HeldPath, NothingOnThePathCanBeRenamedWhileTheFileIsHeld) {
  constexpr std::uint32_t kSharingViolation = fake::kErrorSharingViolation;
  // Below the root: a volume's root can't be renamed anyway.
  for (std::size_t depth = 1; depth < kOnThePath.size(); ++depth) {
    const std::wstring& entry = kOnThePath[depth];
    SCOPED_TRACE(std::string(entry.begin(), entry.end()));
    const bool file = depth + 1 == kOnThePath.size();
    FakeFolderTree tree;
    PutThePath(tree);
    {
      const HeldPath held = HoldPath(tree, kDisc, kTool, "res\\Drassil.exe");
      EXPECT_EQ(tree.Rename(entry), kSharingViolation);
      // The file can't be written either; its folders can (others may add
      // files to them).
      EXPECT_EQ(tree.OpenForWriting(entry), file ? kSharingViolation : 0U);
    }
    EXPECT_EQ(tree.Opens(), 0U);
    EXPECT_EQ(tree.Rename(entry), 0U);
    EXPECT_EQ(Walk(tree).error->Number(), depth == 5 ? 2U : 3U) << "the path leads nowhere now";
  }
}

TEST(HeldPath, TheShareOfANetworkPathIsItsRoot) {
  FakeFolderTree tree;
  tree.Put(L"\\\\server\\share\\Disc\\Kestrin_64.exe", {});
  // Turns the first folder below the share into a link. Its refusal shows that the walk checks
  // Disc as an entry of its own and not as part of the root.
  tree.Put(L"\\\\server\\share\\Disc", FakeEntry{true, kTagSymlink});
  try {
    HoldPath(tree, L"\\\\server\\share\\Disc\\", L"Kestrin_64.exe", "Kestrin_64.exe");
    ADD_FAILURE() << "held";
  } catch (const LauncherError& error) {
    EXPECT_EQ(error.Number(), kErrorInvalidImageHash);
  }
  // Without the tag, the same path can be held.
  tree.Put(L"\\\\server\\share\\Disc", FakeEntry{true});
  // The two folders are the share's root and Disc.
  EXPECT_EQ(HoldPath(tree, L"\\\\server\\share\\Disc\\", L"Kestrin_64.exe", "Kestrin_64.exe")
                .folders.size(),
            2U);
}

}  // namespace
}  // namespace launcher
