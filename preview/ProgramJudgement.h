#include "platform/WindowsErrors.h"
// Whether Windows would start a program, judged from its file as the loader
// behind CreateProcess judges it: an image for this Windows' machine, an
// executable image and no DLL, a GUI or console subsystem of a version this
// Windows knows, its headers and every section's data within the file; a
// DOS or 16-bit (NE, LE) program by the Windows' bitness. Pure, so it is
// tested on the host over fixture files; the file itself is read by a thin
// helper of the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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
// CreateProcess reports them), its first bytes (ProgramHeadNeeded of them,
// as far as the file holds them) and its whole length.
struct ProgramFile {
  std::uint32_t openError = 0;
  std::vector<std::uint8_t> head;
  std::uint64_t length = 0;
};

// What a reader takes first: the headers of any image a linker writes.
inline constexpr std::size_t kProgramHeadSize = 4096;
// Never more than this, however far a file's headers say they reach:
// headers beyond it are judged not to be there (193; no linker writes such).
inline constexpr std::size_t kProgramHeadLimit = std::size_t{1} << 20;

// How many of the file's first bytes the judgement reads, given those read
// so far: through the section table once the headers say where it is. A
// reader reads until it holds that many or the file ends.
std::size_t ProgramHeadNeeded(std::span<const std::uint8_t> bytes);

inline constexpr std::uint32_t kProgramStarts = 0;

// kProgramStarts, or the Windows error number CreateProcess would fail with.
std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows);

}  // namespace launcher
