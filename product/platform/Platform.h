// Everything the launcher asks of the operating system and of the disc, and
// nothing more, in two parts. Platform is Windows as the launcher reads it,
// with the clock it waits on. Actions is what runs the disc's files (a call
// into one of its component libraries, the start of one of its programs)
// and the fatal-error message that ends a run; the launcher's check of its
// file list stands between the logic and these alone
// (launcher/FileListCheck.h).
// The logic in inspect/ and launcher/ talks only to these interfaces:
// platform/win32 implements them for real, and tests/ fakes them with an
// in-memory registry and a virtual clock.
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

#include "platform/ComponentFunction.h"
#include "platform/LauncherError.h"
#include "platform/SuspendedProcess.h"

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

  // Conversions between program text and the system's ANSI code page.
  virtual std::string ToAnsi(std::wstring_view text) = 0;
  virtual std::wstring FromAnsi(std::span<const std::uint8_t> bytes) = 0;

  // Whether this process is a 32-bit program on 64-bit Windows (x64 or
  // ARM64). False where Windows can't say: 2000 and XP before SP2, which are
  // 32-bit only.
  virtual bool RunsUnderWow64() = 0;

  // The empty text when the variable is not set.
  virtual std::wstring ReadEnvironmentVariable(std::wstring_view name) = 0;
  // Throws when the path does not exist or can't be examined.
  virtual std::uint32_t ReadFileAttributes(const std::wstring& path) = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The component libraries, each loaded at the first call of one of its
// functions.
class Components {
 public:
  virtual ~Components() = default;

  // The raw result; callers decide how many bits count.
  virtual std::int32_t Call(ComponentFunction function) = 0;
};

// The component libraries' calls, the programs' starts and the fatal-error
// message: everything the launcher does with the disc's files, and its end.
class Actions : public Components {
 public:
  // Names, before a launch plan runs, the programs it will start: the
  // probe's tool (none for the driver probe), then the setup program. An
  // implementation may prepare them meanwhile.
  virtual void ExpectStarts(std::optional<std::wstring_view> tool,
                            std::wstring_view setupProgram) = 0;
  // Starts a relative command line without waiting for it; returns the
  // process identifier. Throws when the program can't be found or started.
  virtual std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) = 0;

  // Nothing loads or starts after it.
  virtual void ShowFatalError(const LauncherError& error) = 0;
};

// Actions as a platform does them, beneath the file list's check, which
// alone sees the start that leaves a program suspended until its image is
// held against the file checked.
class PlatformActions : public Actions {
 public:
  // Starts as StartProgram does, raising what it raises, but with no thread
  // of the program run yet.
  virtual SuspendedProcess StartSuspended(std::wstring_view commandLine, ShowMode mode) = 0;
};

}  // namespace launcher
