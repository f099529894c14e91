// Whether Windows would start a program, judged from the head of its file
// as CreateProcess judges it: an image for this Windows' machine, a GUI or
// console subsystem, a subsystem version this Windows knows, no DLL. Pure,
// so it is tested on the host over fixture files; the file itself is read by
// a thin helper of the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace launcher {

// IMAGE_FILE_MACHINE_* of the images Windows runs natively.
enum class Machine : std::uint16_t { X86 = 0x014C, X64 = 0x8664 };

struct ThisWindows {
  std::uint32_t major;
  std::uint32_t minor;
  Machine machine;  // the native one: x64 Windows runs x86 images too
};

// The file as far as the judgement reads it: the error its opening gave
// (0: opened; ERROR_FILE_NOT_FOUND, and ERROR_ACCESS_DENIED for a folder, as
// CreateProcess reports them) and its first bytes.
struct ProgramFile {
  std::uint32_t openError = 0;
  std::vector<std::uint8_t> head;
};

// Enough for the headers of any image a linker writes.
inline constexpr std::size_t kProgramHeadSize = 4096;

inline constexpr std::uint32_t kProgramStarts = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorChildNotComplete = 129;
inline constexpr std::uint32_t kErrorBadExeFormat = 193;
inline constexpr std::uint32_t kErrorExeMachineTypeMismatch = 216;

// kProgramStarts, or the Windows error number CreateProcess would fail with.
std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows);

}  // namespace launcher
