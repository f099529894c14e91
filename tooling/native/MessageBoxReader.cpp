// Demo helper, not part of the disc: reads the message boxes that are open on
// the desktop with a given caption, prints their text (UTF-8, one line each)
// and dismisses them, so a demo run can say what a box said and never hangs
// on it. Usage: MessageBoxReader.exe "<caption>"; exit code = boxes read.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kDialogClass = L"#32770";

struct Search {
  std::wstring caption;
  std::vector<HWND> boxes;
};

std::wstring WindowText(HWND window) {
  wchar_t buffer[2048];
  const int n = GetWindowTextW(window, buffer, 2048);
  return {buffer, static_cast<size_t>(n > 0 ? n : 0)};
}

BOOL CALLBACK CollectBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);  // NOLINT(performance-no-int-to-ptr)
  wchar_t className[64];
  if (IsWindowVisible(window) != FALSE && GetClassNameW(window, className, 64) > 0 &&
      lstrcmpW(className, kDialogClass) == 0 && WindowText(window) == search->caption) {
    search->boxes.push_back(window);
  }
  return TRUE;
}

// A message box's text sits in a Static control; its icon is a Static without
// text, so the longest Static text is the message.
BOOL CALLBACK CollectStaticText(HWND child, LPARAM context) {
  auto* text = reinterpret_cast<std::wstring*>(context);  // NOLINT(performance-no-int-to-ptr)
  wchar_t className[64];
  if (GetClassNameW(child, className, 64) > 0 && lstrcmpiW(className, L"Static") == 0) {
    std::wstring candidate = WindowText(child);
    if (candidate.size() > text->size()) *text = std::move(candidate);
  }
  return TRUE;
}

void PrintLine(const std::wstring& text) {
  std::wstring flat = text;
  for (auto& c : flat) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, flat.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, flat.c_str(), -1, bytes.data(), size, nullptr, nullptr);
  std::printf("%s\n", bytes.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: MessageBoxReader.exe <caption>\n");
    return 255;
  }
  Search search{argv[1], {}};
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  int read = 0;
  for (HWND box : search.boxes) {
    std::wstring text;
    EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
    // A box whose text isn't set yet is left up for the next look: closed
    // now, its message would be lost.
    if (text.empty()) continue;
    ++read;
    PrintLine(text);
    // OK where the box has it; Cancel/close otherwise.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageW(box, WM_CLOSE, 0, 0);
  }
  std::fflush(stdout);
  return read;
}
