// LauncherPreview.exe: a console program that says what Launcher.exe would
// do on this PC (preview/Report.h), for QA and support engineers. Like the
// launcher it sets its error mode and hardens the DLL search before anything
// can touch a disc or load a library; then it runs the launcher's own run
// sequence on the dry-run platform, whose reads are the real launcher
// platform's, from a disc folder that holds Launcher.exe, behind the
// launcher's check of the file list that Launcher.exe carries. A preview
// the release filled with a file list of its own first checks the disc's
// libraries against it (preview/OwnFileList.h).
#include <windows.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/FileList.h"
#include "launcher/win32/FileListSlot.h"
#include "platform/FolderPath.h"
#include "platform/LauncherError.h"
#include "platform/win32/ComponentLibraries.h"
#include "platform/win32/DiscFolder.h"
#include "platform/win32/LauncherFolder.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/SystemDescription.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/Win32DiscFiles.h"
#include "platform/win32/Win32Platform.h"
#include "preview/BuildMatch.h"
#include "preview/CommandLine.h"
#include "preview/Facts.h"
#include "preview/FolderChoice.h"
#include "preview/HtmlReport.h"
#include "preview/JsonReport.h"
#include "preview/LauncherFileList.h"
#include "preview/OwnFileList.h"
#include "preview/PageFile.h"
#include "preview/TextReport.h"
#include "preview/Utf8.h"
#include "preview/Words.h"
#include "preview/win32/ProgramFileHead.h"
#include "preview/win32/ThisPc.h"

namespace {

using launcher::LauncherError;
using launcher::win32::DiscFolder;

// The preview could not answer: a bad command line, no disc folder, a failure.
constexpr int kExitNoAnswer = 2;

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

class Win32ProgramFiles final : public launcher::preview::ProgramFiles {
 public:
  launcher::ProgramFile Read(const std::wstring& path) override {
    return launcher::win32::ReadProgramFile(path);
  }
};

class Win32ComponentLookup final : public launcher::preview::ComponentLookup {
 public:
  explicit Win32ComponentLookup(launcher::win32::ComponentLibraries& libraries)
      : libraries_(libraries) {}
  void Find(launcher::ComponentFunction function) override { libraries_.Find(function); }

 private:
  launcher::win32::ComponentLibraries& libraries_;
};

bool HasLauncher(const std::wstring& folder) {
  if (folder.empty()) return false;
  const DWORD attributes =
      ::GetFileAttributesW(launcher::JoinPath(folder, L"Launcher.exe").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring OwnFolder() {
  try {
    return launcher::win32::LauncherFolder();
  } catch (const LauncherError&) {
    return {};  // then only a CD/DVD drive or --folder can be asked
  }
}

// The whole of Launcher.exe, for its machine and the file list in it; read with
// this user's token, like every other read of the preview.
std::vector<std::uint8_t> ReadLauncher(const std::wstring& path) {
  // Shared every way: a look that never stands in anyone's way.
  const HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const auto fail = [] {
    throw LauncherError(::GetLastError(), "Launcher.exe could not be read", "Launcher.exe");
  };
  if (opened == INVALID_HANDLE_VALUE) fail();
  const launcher::win32::UniqueKernelHandle file(opened);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.Get(), &size) == FALSE) fail();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  for (std::size_t at = 0; at < bytes.size();) {
    DWORD read = 0;
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1U << 20));
    if (::ReadFile(file.Get(), bytes.data() + at, count, &read, nullptr) == FALSE) fail();
    if (read == 0) {
      bytes.resize(at);  // shorter than it was a moment ago: what is there
      break;
    }
    at += read;
  }
  return bytes;
}

// The page written to `path` as preview/PageFile.h decides, through the
// handle its checks were made on; none when written, else why not.
std::optional<std::string> WritePage(const std::wstring& path, const std::string& bytes,
                                     bool replace) {
  using launcher::preview::PageStep;
  using launcher::win32::UniqueKernelHandle;
  // Not shared, and a link at the name opened as itself: never followed.
  // Empty when it fails, GetLastError saying why.
  const auto open = [&path](DWORD disposition) {
    const HANDLE opened =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return opened == INVALID_HANDLE_VALUE ? UniqueKernelHandle() : UniqueKernelHandle(opened);
  };
  const auto failed = [&path](const char* what) {
    const DWORD error = ::GetLastError();  // before the words are put together
    return "the HTML page is not written: " + launcher::preview::Shown(path) + " " + what +
           " (Windows error " + std::to_string(error) + ")";
  };
  UniqueKernelHandle file = open(CREATE_NEW);
  launcher::preview::PageDecision decision =
      launcher::preview::AfterCreate(path, file ? 0 : ::GetLastError(), replace);
  if (decision.step == PageStep::OpenExisting) {
    file = open(OPEN_EXISTING);
    if (!file) return failed("could not be opened");
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(file.Get(), &information) == FALSE) {
      return failed("could not be looked at");
    }
    decision = launcher::preview::AfterOpenExisting(
        path, {(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
               (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
               information.nNumberOfLinks});
  }
  if (decision.step != PageStep::Write) return decision.refusal;
  DWORD written = 0;
  // SetEndOfFile: a longer page written over before ends where this one does.
  if (::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
          FALSE ||
      written != bytes.size() || ::SetEndOfFile(file.Get()) == FALSE) {
    const DWORD error = ::GetLastError();
    return "the HTML page could not be written (Windows error " + std::to_string(error) + ")";
  }
  return std::nullopt;
}

int RunPreview(const launcher::preview::Options& options) {
  std::optional<std::wstring> given;
  if (options.folder) given = DiscFolder::FromPath(*options.folder).Path();
  const auto choice = launcher::preview::ChooseFolder(given, OwnFolder(),
                                                      launcher::win32::CdDriveRoots(), HasLauncher);
  if (const auto* problem = std::get_if<std::string>(&choice)) {
    Write(STD_ERROR_HANDLE, "LauncherPreview: " + *problem + "\n");
    return kExitNoAnswer;
  }
  const auto& chosen = std::get<launcher::preview::ChosenFolder>(choice);
  const DiscFolder folder = DiscFolder::FromPath(chosen.folder);
  // Only the build for the launcher's machine loads the disc's libraries as
  // the launcher does.
  const std::vector<std::uint8_t> launcherFile =
      ReadLauncher(launcher::JoinPath(folder.Path(), L"Launcher.exe"));
  const std::string otherBuild = launcher::preview::OtherBuildSentence(
      launcher::preview::ImageMachine(launcherFile),
      sizeof(void*) == 8 ? launcher::Machine::X64 : launcher::Machine::X86);
  if (!otherBuild.empty()) {
    Write(STD_ERROR_HANDLE, "LauncherPreview: " + otherBuild + "\n");
    return kExitNoAnswer;
  }
  launcher::win32::Win32Platform platform;
  launcher::win32::ComponentLibraries libraries(folder);
  launcher::win32::Win32DiscFiles files(folder);
  // Before either library can load: only this preview's own release's.
  launcher::preview::KeptFiles ownLibraries(files);
  const launcher::FileListReading ownList = launcher::ReadFileList(launcher::win32::FileListSlot());
  if (const auto refused = launcher::preview::CheckOwnLibraries(ownList, ownLibraries)) {
    Write(STD_ERROR_HANDLE, "LauncherPreview: " + *refused + "\n");
    return kExitNoAnswer;
  }
  Win32ProgramFiles programs;
  Win32ComponentLookup lookup(libraries);
  const launcher::preview::DrySystem system{
      platform,
      libraries,
      lookup,
      programs,
      files,
      launcher::win32::RunningWindows(),
      folder.Path(),
      [](std::uint32_t number) { return launcher::win32::SystemDescription(number); },
      launcher::preview::ReadFileListOf(launcherFile),
      launcher::preview::FileListSlotOf(launcherFile)};
  const launcher::preview::Preview preview =
      launcher::preview::MakePreview(system, chosen.source, launcher::win32::IsElevated(), ownList);
  Write(STD_OUTPUT_HANDLE, options.json ? launcher::preview::FormatJson(preview)
                                        : launcher::preview::FormatText(preview));
  if (options.html) {
    if (const auto refused =
            WritePage(*options.html, launcher::preview::FormatHtml(preview), options.replace)) {
      Write(STD_ERROR_HANDLE, "LauncherPreview: " + *refused + "\n");
      return kExitNoAnswer;
    }
  }
  return preview.branches.front().exitCode;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // No system DLL to load ahead (SystemLibraryPreload.h): no user32, no
  // window, no message box.
  launcher::win32::HardenLibrarySearch();
  try {
    const std::vector<std::wstring_view> arguments(argv + 1, argv + argc);
    const auto options = launcher::preview::ParseCommandLine(arguments);
    if (!options) {
      Write(STD_ERROR_HANDLE, launcher::preview::kUsage);
      return kExitNoAnswer;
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
  return kExitNoAnswer;
}
