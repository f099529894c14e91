// Which system DLLs the launcher loads from System32 by full path before it
// makes its window or a message box. Where the DLL search can't be limited to
// System32 (no SetDefaultDllDirectories: XP, Vista, 7 without KB2533623),
// Windows looks for a DLL it loads by name in the launcher's own folder
// first; what the window and the themed fatal-error message pull in by name,
// and isn't a KnownDLL of that Windows, would come from a DLL planted beside
// Launcher.exe. Once the System32 copy is loaded, the later load by name finds
// it loaded and searches nowhere. Where the search is System32 only nothing
// is preloaded. A DLL this Windows doesn't have is for the caller to skip.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher {

// Where Windows looks first for a DLL loaded by name.
enum class DllSearch {
  System32Only,    // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) took
  OwnFolderFirst,  // without it: the program's folder, then System32 and the rest
};

// Windows' version numbers as GetVersionEx reports them (true on Windows
// before 8, the only ones where they count).
struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

// At most every DLL of the table, in the order they are to be loaded.
struct PreloadList {
  static constexpr std::size_t kCapacity = 5;
  const wchar_t* names[kCapacity] = {};
  std::size_t count = 0;

  const wchar_t* const* begin() const { return names; }
  const wchar_t* const* end() const { return names + count; }
};

// The DLLs to load from System32 before the first window on `version`, given
// where its DLL search starts.
PreloadList LibrariesToPreload(DllSearch search, WindowsVersion version);

}  // namespace launcher
