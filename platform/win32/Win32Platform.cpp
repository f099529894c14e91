#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <iterator>
#include <string>

#include "platform/win32/LauncherFolder.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {
namespace {

constexpr wchar_t kMessageTitle[] = L"Drivers & Utilities";

enum WinIoFunction : std::size_t {
  kIsAccessToNTServiceAllowed,
  kInitializeWinIo,
  kGetSMBiosInfo,
  kShutdownWinIo
};
enum OstrelFunction : std::size_t {
  kGetPlatformId,
  kGetMajorVersion,
  kGetMinorVersion,
  kGetBuildNumber
};

// Predefined roots such as HKEY_LOCAL_MACHINE are negative 32-bit values;
// a 64-bit HKEY must hold them sign-extended.
HKEY ToRootKey(std::uint32_t root) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): predefined HKEYs are numbers
  return reinterpret_cast<HKEY>(
      static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root))));
}

HKEY ToKey(RegistryKey key) {
  return reinterpret_cast<HKEY>(key);  // NOLINT(performance-no-int-to-ptr): the key's own value
}

std::wstring SystemDescription(DWORD number) {
  if (number == ERROR_SUCCESS) return {};
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, number, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const UniqueLocalMemory owner(buffer);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring text(buffer, length);
  // System messages end in a line break; some also carry trailing blanks.
  const std::size_t end = text.find_last_not_of(L" \t\r\n");
  text.erase(end == std::wstring::npos ? 0 : end + 1);
  return text;
}

// Written out by hand: std::to_wstring would bring a whole printf into the
// program.
std::wstring Decimal(std::uint32_t number) {
  wchar_t digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<wchar_t>(L'0' + number % 10);
    number /= 10;
  } while (number != 0);
  return {std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits)};
}

// What failed, the Windows error number and the system's description of it
// (left out when there is none).
std::wstring FatalErrorText(const LauncherError& error, const std::wstring& systemDescription) {
  std::wstring text = FromUtf8(error.Description());
  if (!text.empty()) text += text.back() == L'.' ? L"\n\n" : L".\n\n";
  text += L"Windows error ";
  text += Decimal(error.Number());
  if (!systemDescription.empty()) {
    text += L": ";
    text += systemDescription;
  }
  return text;
}

}  // namespace

Win32Platform::Win32Platform() noexcept
    : winIo_(L"WinIo.dll",
             {"IsAccessToNTServiceAllowed", "InitializeWinIo", "GetSMBiosInfo", "ShutdownWinIo"}),
      ostrel_(L"Ostrel.dll",
              {"GetPlatformId", "GetMajorVersion", "GetMinorVersion", "GetBuildNumber"}) {}

RegistryStatus Win32Platform::OpenKey(std::uint32_t root, const std::string& keyPath,
                                      std::uint32_t access, RegistryKey& key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExA(ToRootKey(root), keyPath.c_str(), 0, access, &opened);
  if (status == ERROR_SUCCESS) key = reinterpret_cast<RegistryKey>(opened);
  return static_cast<RegistryStatus>(status);
}

RegistryStatus Win32Platform::QueryValue(RegistryKey key, const std::string& valueName,
                                         std::uint32_t& type, std::span<std::uint8_t> data,
                                         std::uint32_t& size) {
  if (data.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
  DWORD valueType = 0;
  auto dataSize = static_cast<DWORD>(data.size());
  const LONG status = ::RegQueryValueExA(ToKey(key), valueName.c_str(), nullptr, &valueType,
                                         data.data(), &dataSize);
  if (status == ERROR_SUCCESS) {
    type = valueType;
    size = dataSize;
  }
  return static_cast<RegistryStatus>(status);
}

void Win32Platform::CloseKey(RegistryKey key) { ::RegCloseKey(ToKey(key)); }

std::string Win32Platform::ToAnsi(std::wstring_view text) { return Narrow(CP_ACP, text); }

std::wstring Win32Platform::FromAnsi(std::span<const std::uint8_t> bytes) {
  return Widen(CP_ACP, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::int32_t Win32Platform::IsAccessToNTServiceAllowed() {
  return winIo_.Call(kIsAccessToNTServiceAllowed);
}
std::int32_t Win32Platform::InitializeWinIo() { return winIo_.Call(kInitializeWinIo); }
std::int32_t Win32Platform::GetSMBiosInfo() { return winIo_.Call(kGetSMBiosInfo); }
std::int32_t Win32Platform::ShutdownWinIo() { return winIo_.Call(kShutdownWinIo); }

std::int32_t Win32Platform::GetPlatformId() { return ostrel_.Call(kGetPlatformId); }
std::int32_t Win32Platform::GetMajorVersion() { return ostrel_.Call(kGetMajorVersion); }
std::int32_t Win32Platform::GetMinorVersion() { return ostrel_.Call(kGetMinorVersion); }
std::int32_t Win32Platform::GetBuildNumber() { return ostrel_.Call(kGetBuildNumber); }

std::wstring Win32Platform::ReadEnvironmentVariable(std::wstring_view name) {
  const std::wstring terminatedName(name);
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const auto capacity = static_cast<DWORD>(value.size());
    // Zero for an unset variable and for one set to the empty text alike.
    const DWORD length = ::GetEnvironmentVariableW(terminatedName.c_str(), value.data(), capacity);
    if (length < capacity) {
      value.resize(length);
      return value;
    }
    // Too small: `length` is the room needed, terminator included. The loop
    // covers a variable that grows between the two calls.
    value.resize(length);
  }
}

std::uint32_t Win32Platform::ReadFileAttributes(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, ToUtf8(path) + " could not be examined");
  }
  return attributes;
}

void Win32Platform::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::uint32_t Win32Platform::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  const std::wstring& folder = LauncherFolder();
  const std::wstring program = InLauncherFolder(commandLine);
  // CreateProcessW may write into the command line, and the program's own
  // argv[0] must survive spaces in the folder's path.
  std::wstring programCommandLine = L"\"" + program + L"\"";

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(mode);
  PROCESS_INFORMATION info{};
  if (::CreateProcessW(program.c_str(), programCommandLine.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, folder.c_str(), &startup, &info) == FALSE) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, ToUtf8(commandLine) + " could not be started");
  }
  const ProcessHandles started(info);
  return info.dwProcessId;
}

void Win32Platform::ShowFatalError(const LauncherError& error) noexcept {
  try {
    const std::wstring text = FatalErrorText(error, SystemDescription(error.Number()));
    ::MessageBoxW(nullptr, text.c_str(), kMessageTitle, MB_ICONERROR | MB_OK);
  } catch (...) {
    // Out of memory while building the text: still say that something failed.
    ::MessageBoxW(nullptr, L"The launcher stopped because of an error.", kMessageTitle,
                  MB_ICONERROR | MB_OK);
  }
}

}  // namespace launcher::win32
