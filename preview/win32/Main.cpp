// LauncherPreview.exe: a console program that says what Launcher.exe would
// do on this PC (preview/Preview.h), for QA and support engineers. Like the
// launcher it sets its error mode and hardens the DLL search before anything
// can touch a disc or load a library; then it asks the disc folder's own
// WinIo.dll and Ostrel.dll, by full path, through a view of the system that
// refuses to start, wait or bring up a driver.
#include <windows.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LauncherError.h"
#include "platform/win32/DiscFolder.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/SystemDescription.h"
#include "platform/win32/Win32Platform.h"
#include "preview/CommandLine.h"
#include "preview/Preview.h"
#include "preview/Utf8.h"

namespace {

using launcher::LauncherError;
using launcher::win32::DiscFolder;

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// Chunks small enough for the console's shared buffer on old Windows.
constexpr std::size_t kConsoleChunk = 8192;

// UTF-8 `text` with Windows line ends: as UTF-16 to a console, which shows
// it whatever its code page; as UTF-8 bytes to a file or a pipe.
void Write(DWORD stream, std::string_view text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const HANDLE out = ::GetStdHandle(stream);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode) != FALSE) {
    const std::wstring wide = launcher::preview::FromUtf8(crlf);
    for (std::size_t at = 0; at < wide.size(); at += kConsoleChunk) {
      const auto count = static_cast<DWORD>(std::min(kConsoleChunk, wide.size() - at));
      DWORD written = 0;
      if (::WriteConsoleW(out, wide.data() + at, count, &written, nullptr) == FALSE) return;
    }
    return;
  }
  for (std::size_t at = 0; at < crlf.size();) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(crlf.size() - at);
    if (::WriteFile(out, crlf.data() + at, count, &written, nullptr) == FALSE || written == 0) {
      return;
    }
    at += written;
  }
}

std::string Failure(const LauncherError& error) {
  return "LauncherPreview: " + error.Description() + " (Windows error " +
         std::to_string(error.Number()) + ")\n";
}

int RunPreview(const launcher::preview::Options& options) {
  DiscFolder folder = DiscFolder::OfThisProgram();
  if (options.folder) {
    try {
      folder = DiscFolder::FromPath(*options.folder);
    } catch (const LauncherError& error) {
      Write(STD_ERROR_HANDLE, Failure(error));
      return kExitUsage;
    }
  }
  launcher::win32::Win32Platform platform(folder);
  const launcher::preview::Preview preview = launcher::preview::MakePreview(
      platform, folder.Path(),
      [](std::uint32_t number) { return launcher::win32::SystemDescription(number); });
  Write(STD_OUTPUT_HANDLE, options.json ? launcher::preview::FormatJson(preview)
                                        : launcher::preview::FormatText(preview));
  return launcher::preview::ExitCode(preview);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  launcher::win32::HardenLibrarySearch();
  try {
    const std::vector<std::wstring_view> arguments(argv + 1, argv + argc);
    const auto options = launcher::preview::ParseCommandLine(arguments);
    if (!options) {
      Write(STD_ERROR_HANDLE, launcher::preview::kUsage);
      return kExitUsage;
    }
    if (options->help) {
      Write(STD_OUTPUT_HANDLE, launcher::preview::kUsage);
      return 0;
    }
    return RunPreview(*options);
  } catch (const LauncherError& error) {
    Write(STD_ERROR_HANDLE, Failure(error));
  } catch (const std::exception& error) {
    Write(STD_ERROR_HANDLE, std::string("LauncherPreview: ") + error.what() + "\n");
  } catch (...) {
    Write(STD_ERROR_HANDLE, "LauncherPreview: unknown error\n");
  }
  return kExitFailed;
}
