#include "platform/SystemLibraryPreload.h"

#include <iterator>
#include <limits>

namespace launcher {
namespace {

constexpr WindowsVersion kXp{5, 1};
constexpr WindowsVersion kVista{6, 0};
constexpr WindowsVersion kSeven{6, 1};
constexpr WindowsVersion kNever{std::numeric_limits<std::uint32_t>::max(), 0};

constexpr bool Before(WindowsVersion a, WindowsVersion b) {
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

struct SearchedLibrary {
  const wchar_t* name;
  WindowsVersion since;      // the first Windows that has it in System32
  WindowsVersion knownFrom;  // the first whose KnownDLLs list it: never searched for there
};

// Worked out, without a run on these systems, from what each Windows lists
// under Session Manager\KnownDLLs (XP: advapi32, comdlg32, gdi32, imagehlp,
// kernel32, lz32, ole32, oleaut32, rpcrt4, shell32, urlmon, user32, version,
// wininet, wldap32, ...; Vista and 7 add imm32, lpk, msctf, usp10, ...; none
// lists uxtheme, msimg32, dwmapi or cryptbase), from what the window and the
// themed message box load, and from the preload lists open-source installers
// publish for the same weakness, held against what Wine's user32 and comctl32
// load for them (WINEDEBUG=+loaddll). Left out: what user32 and gdi32 load
// while the process starts (XP's lpk.dll and usp10.dll, imm32.dll by its
// System32 path), before any code of ours runs; comctl32.dll, which the
// manifest's Common Controls 6 resolves from WinSxS, not by the search
// (System32's would be the old version 5); and DLLs only the shell's or COM's
// calls pull in (version, propsys, apphelp, ...), which the launcher doesn't
// make.
constexpr SearchedLibrary kSearchedLibraries[] = {
    // The themes: comctl32 6's buttons of the message box and the window's
    // frame call it. In the classic theme, or with the Themes service
    // stopped, nothing has loaded it from System32 first.
    {L"uxtheme.dll", kXp, kNever},
    // GDI's blending for the themes' parts: Wine's comctl32 6 imports it as
    // the message box is made; whether Windows' comctl32 6 or uxtheme does
    // is not certain, and a DLL already loaded costs nothing.
    {L"msimg32.dll", kXp, kNever},
    // Loaded by name by uxtheme (delay-loaded) to draw themed frames and
    // buttons with the desktop compositor: the classic case on Vista and 7.
    {L"dwmapi.dll", kVista, kNever},
    // Text services, loaded where they or the language bar are on, as a
    // thread makes its first window; XP's loaders may name its full path,
    // which is not certain, and loading it first costs nothing.
    {L"msctf.dll", kXp, kVista},
    // 7's base cryptography, loaded by name for advapi32's random numbers and
    // RPC's security; whether before our first line runs (then too late for
    // this) or only later is not certain.
    {L"cryptbase.dll", kSeven, kNever},
};
static_assert(std::size(kSearchedLibraries) <= PreloadList::kCapacity);

}  // namespace

PreloadList LibrariesToPreload(DllSearch search, WindowsVersion version) {
  PreloadList list;
  if (search == DllSearch::System32Only) return list;
  for (const auto& library : kSearchedLibraries) {
    if (!Before(version, library.since) && Before(version, library.knownFrom)) {
      list.names[list.count++] = library.name;
    }
  }
  return list;
}

}  // namespace launcher
