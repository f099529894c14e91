// Everything the launcher asks of the operating system and of its two
// component libraries, and nothing more. The logic in inspect/ and launcher/
// talks only to this interface: platform/win32 implements it for real, and
// tests/ fakes it with an in-memory registry and a virtual clock.
//
// Contract: registry calls report Win32 status codes (0 = success) and never
// throw. Every other failure (a component library or one of its functions
// that can't be loaded, a missing path, a program that can't be started) is
// raised as LauncherError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/LauncherError.h"

namespace launcher {

using RegistryStatus = std::int32_t;
// Opaque; valid from a successful OpenKey to its CloseKey.
using RegistryKey = std::uintptr_t;

inline constexpr std::uint32_t kHkeyLocalMachine = 0x80000002;
inline constexpr std::uint32_t kKeyRead = 0x20019;
// Added to an access mask: the system's own view of HKLM\SOFTWARE, not the
// 32-bit copy (WOW6432Node) that a program under WOW64 otherwise opens.
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

// The platform's own show-window numbering.
enum class ShowMode : int { Normal = 1, Minimized = 2 };

class Platform {
 public:
  virtual ~Platform() = default;

  // Registry, read-only; names and data cross in the ANSI code page.
  virtual RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath,
                                 std::uint32_t access, RegistryKey& key) = 0;
  // On success `size` holds the number of bytes stored in `data`.
  virtual RegistryStatus QueryValue(RegistryKey key, const std::string& valueName,
                                    std::uint32_t& type, std::span<std::uint8_t> data,
                                    std::uint32_t& size) = 0;
  virtual void CloseKey(RegistryKey key) = 0;

  // Whether this process is a 32-bit program on 64-bit Windows (x64 or
  // ARM64). False where Windows can't say: 2000 and XP before SP2, which are
  // 32-bit only.
  virtual bool RunsUnderWow64() = 0;

  // Conversions between program text and the system's ANSI code page.
  virtual std::string ToAnsi(std::wstring_view text) = 0;
  virtual std::wstring FromAnsi(std::span<const std::uint8_t> bytes) = 0;

  // WinIo.dll, loaded at the first call of one of these. Raw results; callers
  // decide how many bits count.
  virtual std::int32_t IsAccessToNTServiceAllowed() = 0;
  virtual std::int32_t InitializeWinIo() = 0;
  virtual std::int32_t GetSMBiosInfo() = 0;
  virtual std::int32_t ShutdownWinIo() = 0;

  // Ostrel.dll, loaded at the first call of one of these.
  virtual std::int32_t GetPlatformId() = 0;
  virtual std::int32_t GetMajorVersion() = 0;
  virtual std::int32_t GetMinorVersion() = 0;
  virtual std::int32_t GetBuildNumber() = 0;

  // The empty text when the variable is not set.
  virtual std::wstring ReadEnvironmentVariable(std::wstring_view name) = 0;
  // Throws when the path does not exist or can't be examined.
  virtual std::uint32_t ReadFileAttributes(const std::wstring& path) = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  // Names, before a launch plan runs, the programs it will start: the
  // probe's tool (none for the driver probe), then the setup program. A
  // platform may prepare them meanwhile.
  virtual void ExpectStarts(std::optional<std::wstring_view> /*tool*/,
                            std::wstring_view /*setupProgram*/) {}
  // Starts a relative command line without waiting for it; returns the
  // process identifier. Throws when the program can't be found or started.
  virtual std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) = 0;

  virtual void ShowFatalError(const LauncherError& error) = 0;
};

}  // namespace launcher
