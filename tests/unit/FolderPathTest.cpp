/*
 * Checks that a launcher's path is cut after its last backslash and that a relative name is joined
 * to the result with exactly one. FolderOfFile's result goes straight into JoinPath, as a kept
 * separator is only right if the join doesn't add another. Paths that lack a folder or a file name
 * must raise an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/FolderPath.h"
#include "platform/LauncherError.h"

namespace launcher {
namespace {

struct FolderCase {
  std::wstring launcher;
  std::wstring folder;
  std::wstring tool;  // res\Drassil.exe joined to the folder
};

TEST(FolderOfFile, KeepsTheSeparatorForEveryRootAndJoinsWithOneBackslash) {
  const FolderCase cases[] = {
      {L"C:\\Disc\\Launcher.exe", L"C:\\Disc\\", L"C:\\Disc\\res\\Drassil.exe"},
      {L"C:\\Launcher.exe", L"C:\\", L"C:\\res\\Drassil.exe"},
      {L"D:\\Launcher.exe", L"D:\\", L"D:\\res\\Drassil.exe"},
      {L"\\\\server\\share\\Launcher.exe", L"\\\\server\\share\\",
       L"\\\\server\\share\\res\\Drassil.exe"},
      {L"\\\\server\\share\\disc\\Launcher.exe", L"\\\\server\\share\\disc\\",
       L"\\\\server\\share\\disc\\res\\Drassil.exe"},
      {L"\\\\?\\D:\\Launcher.exe", L"\\\\?\\D:\\", L"\\\\?\\D:\\res\\Drassil.exe"},
      {L"\\\\?\\D:\\Disc\\Launcher.exe", L"\\\\?\\D:\\Disc\\",
       L"\\\\?\\D:\\Disc\\res\\Drassil.exe"},
      {L"\\\\?\\UNC\\server\\share\\Launcher.exe", L"\\\\?\\UNC\\server\\share\\",
       L"\\\\?\\UNC\\server\\share\\res\\Drassil.exe"},
      {L"\\\\?\\UNC\\server\\share\\disc\\Launcher.exe", L"\\\\?\\UNC\\server\\share\\disc\\",
       L"\\\\?\\UNC\\server\\share\\disc\\res\\Drassil.exe"},
      // A disc without a drive letter, as Windows may name it.
      {L"\\\\?\\Volume{6f1c2a9e-0b7d-4c3e-9a51-2d8e4f7b1c60}\\Launcher.exe",
       L"\\\\?\\Volume{6f1c2a9e-0b7d-4c3e-9a51-2d8e4f7b1c60}\\",
       L"\\\\?\\Volume{6f1c2a9e-0b7d-4c3e-9a51-2d8e4f7b1c60}\\res\\Drassil.exe"},
      {L"\\\\?\\GLOBALROOT\\Device\\CdRom0\\Launcher.exe", L"\\\\?\\GLOBALROOT\\Device\\CdRom0\\",
       L"\\\\?\\GLOBALROOT\\Device\\CdRom0\\res\\Drassil.exe"},
      {L"\\\\.\\D:\\Launcher.exe", L"\\\\.\\D:\\", L"\\\\.\\D:\\res\\Drassil.exe"},
      {L"C:\\Program Files\\Kestrin \u00DCber\\Launcher.exe",
       L"C:\\Program Files\\Kestrin \u00DCber\\",
       L"C:\\Program Files\\Kestrin \u00DCber\\res\\Drassil.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "launcher at " << testing::PrintToString(c.launcher));
    const std::wstring folder = FolderOfFile(c.launcher);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(JoinPath(folder, L"res\\Drassil.exe"), c.tool);
    // A name that brings its own leading backslash must not double the one the folder ends in.
    EXPECT_EQ(JoinPath(folder, L"\\res\\Drassil.exe"), c.tool);
  }
}

// Folders given without their separator still join with exactly one.
TEST(JoinPath, AddsTheSeparatorAFolderLacks) {
  EXPECT_EQ(JoinPath(L"C:\\Disc", L"res\\Drassil.exe"), L"C:\\Disc\\res\\Drassil.exe");
  EXPECT_EQ(JoinPath(L"C:\\Disc", L"\\Kestrin_64.exe"), L"C:\\Disc\\Kestrin_64.exe");
}

TEST(FolderOfFile, RefusesPathsWithoutAFile) {
  // The first three have no backslash, so no folder can be cut off; D:Launcher.exe is relative to
  // the drive's current folder. The others end in a backslash and name no file.
  for (const std::wstring path : {L"Launcher.exe", L"D:Launcher.exe", L"", L"C:\\", L"D:\\Disc\\",
                                  L"\\\\server\\share\\", L"\\\\?\\Volume{6f1c2a9e}\\"}) {
    SCOPED_TRACE(testing::PrintToString(path));
    try {
      FolderOfFile(path);
      // Reached only when nothing was thrown. It records a failure without throwing, so the
      // handler below can't hide it.
      ADD_FAILURE() << "no error";
    } catch (const LauncherError& error) {
      EXPECT_EQ(error.Number(), 161U);  // ERROR_BAD_PATHNAME
    }
  }
}

}  // namespace
}  // namespace launcher
