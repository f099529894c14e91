// The launcher's bitness test: Windows is 64-bit when %systemroot%\SysWOW64
// is a folder. The run sequence and LauncherPreview both test it through
// here, so they look at the same path and read its attributes the same way.
// A read that fails counts as 32-bit; the caller decides what else a failure
// means (for the run, it spends the resume point).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace launcher {

// The path as the launcher has always built it: an unset systemroot gives
// "\SysWOW64", and one that ends in a backslash doubles it.
std::wstring SysWow64Path(Platform& platform);

constexpr bool IsSysWow64Folder(std::uint32_t attributes) {
  return (attributes & kFileAttributeDirectory) != 0;
}

// Throws whatever ReadFileAttributes throws.
bool HasSysWow64Folder(Platform& platform, const std::wstring& folderPath);

// What a failed read of the attributes counts as: 32-bit.
inline constexpr bool kFailedTestIs64 = false;

struct Bitness {
  bool is64;
  bool failed;  // the read raised an error of any kind, absorbed here
};

// The test as the run takes it: a failure of any kind counts as
// kFailedTestIs64.
Bitness TestBitness(Platform& platform, const std::wstring& folderPath) noexcept;

}  // namespace launcher
