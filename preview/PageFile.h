// Where --html FILE may write its page, decided apart from Windows so it is
// tested on the host; preview/win32/Main.cpp makes the opens. The preview may
// run elevated, so a name must not lead it to write elsewhere: FILE is
// created anew (CREATE_NEW, with FILE_FLAG_OPEN_REPARSE_POINT, so a link
// planted at the name is the name's file, which exists, not its target);
// an existing FILE is written over only with --replace, and then only a plain
// file: not a link or other reparse point (opened as itself, never followed),
// not a folder, and not one with more than one name (a hard link's other
// names would show the page too: a system file linked in at FILE would be
// overwritten). The checks are of the handle the page is then written
// through, so nothing can be swapped in between.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::preview {

// What to do next with FILE.
enum class PageStep {
  Write,         // through the handle just opened
  OpenExisting,  // FILE exists: open it as itself (OPEN_EXISTING, not followed) and look
  Refuse,        // say `refusal`, write nothing
};

struct PageDecision {
  PageStep step;
  std::string refusal;  // UTF-8, one sentence; empty unless Refuse
  friend bool operator==(const PageDecision&, const PageDecision&) = default;
};

// After CREATE_NEW answered `error` (0: created). `replace`: --replace given.
PageDecision AfterCreate(std::wstring_view file, std::uint32_t error, bool replace);

// The file FILE names, as its own handle shows it (GetFileInformationByHandle).
struct ExistingPage {
  bool reparsePoint;    // FILE_ATTRIBUTE_REPARSE_POINT: a link, a junction, ...
  bool folder;          // FILE_ATTRIBUTE_DIRECTORY
  std::uint32_t links;  // its names (hard links)
};

// After the existing FILE was opened as itself, with --replace.
PageDecision AfterOpenExisting(std::wstring_view file, const ExistingPage& existing);

}  // namespace launcher::preview
