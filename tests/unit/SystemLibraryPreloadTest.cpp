#include <gtest/gtest.h>

#include <string>

#include "platform/SystemLibraryPreload.h"

namespace launcher {
namespace {

std::wstring Joined(const PreloadList& list) {
  std::wstring joined;
  for (const wchar_t* name : list) {
    if (!joined.empty()) joined += L' ';
    joined += name;
  }
  return joined;
}

TEST(SystemLibraryPreload, OnlyWhereTheSearchStartsInTheOwnFolderWhatThatWindowsSearchesFor) {
  constexpr auto kNarrowed = DllSearch::System32Only;
  constexpr auto kOwnFolder = DllSearch::OwnFolderFirst;
  struct Case {
    const char* windows;
    DllSearch search;
    WindowsVersion version;
    const wchar_t* preloaded;
  };
  const Case cases[] = {
      {"11 and 10", kNarrowed, {10, 0}, L""},
      {"8.1", kNarrowed, {6, 3}, L""},
      {"7 with KB2533623", kNarrowed, {6, 1}, L""},
      {"Vista with KB2533623", kNarrowed, {6, 0}, L""},
      // No dwmapi before Vista; text services are a KnownDLL from Vista on.
      {"XP", kOwnFolder, {5, 1}, L"uxtheme.dll msimg32.dll msctf.dll"},
      {"XP x64 and Server 2003", kOwnFolder, {5, 2}, L"uxtheme.dll msimg32.dll msctf.dll"},
      {"Vista", kOwnFolder, {6, 0}, L"uxtheme.dll msimg32.dll dwmapi.dll"},
      {"7", kOwnFolder, {6, 1}, L"uxtheme.dll msimg32.dll dwmapi.dll cryptbase.dll"},
      // Not a Windows we know of: what no KnownDLLs list took in by 7.
      {"a later one searching its own folder",
       kOwnFolder,
       {6, 2},
       L"uxtheme.dll msimg32.dll dwmapi.dll cryptbase.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    EXPECT_EQ(Joined(LibrariesToPreload(c.search, c.version)), c.preloaded);
  }
}

}  // namespace
}  // namespace launcher
