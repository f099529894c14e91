// Whether Windows would start a program, judged from its file as the loader
// behind CreateProcess judges it: an image for this Windows' machine, an
// executable image and no DLL, a GUI or console subsystem of a version this
// Windows knows, its headers and every section's data within the file; a
// DOS or 16-bit (NE, LE) program by the Windows' bitness. And whether a
// process may load a library: one of its own machine. Pure, so it is tested
// on the host over fixture files; the file itself is read by a thin helper
// of the platform (the preview's on Windows, the disc check's host program
// tooling/native/ProgramJudgementMain.cpp). The one judgement of both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/WindowsErrors.h"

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

// Reads into `head` what the judgement reads of a file: kProgramHeadSize
// bytes, then as many more as ProgramHeadNeeded asks for, or until the file
// ends. `read(into)` fills the front of `into` from the file's next bytes
// and gives how many it read (0 at the end), or none when the read failed;
// then this gives false, `head` as far as it got.
template <typename Read>
bool ReadProgramHead(std::vector<std::uint8_t>& head, Read read) {
  for (std::size_t wanted = kProgramHeadSize; wanted > head.size();
       wanted = ProgramHeadNeeded(head)) {
    const std::size_t had = head.size();
    head.resize(wanted);
    const std::optional<std::size_t> got = read(std::span<std::uint8_t>(head).subspan(had));
    head.resize(had + got.value_or(0));
    if (!got) return false;
    if (*got == 0) break;
  }
  return true;
}

inline constexpr std::uint32_t kProgramStarts = 0;

// What a file is, as the judgement reads it.
enum class ProgramKind : std::uint8_t {
  kNotOpened,   // openError says why
  kNoImage,     // no "MZ", or headers cut before the fields judged
  kFarHeaders,  // headers beyond kProgramHeadLimit, within the file
  kDos,         // an MZ program with no new header, or one of no kind below
  kNe,          // a 16-bit Windows program
  kLe,          // LE or LX: a VxD or a DOS extender's program
  kPe,
};

struct ImageVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;

  friend bool operator==(const ImageVersion&, const ImageVersion&) = default;
};

// The fields of a file that the judgement reads, and those that words about
// it show. The PE fields are read for kPe only.
struct ProgramFacts {
  ProgramKind kind = ProgramKind::kNoImage;
  std::uint32_t openError = 0;
  std::uint64_t length = 0;
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t magic = 0;
  std::uint16_t subsystem = 0;
  ImageVersion subsystemVersion{};
  ImageVersion osVersion{};  // shown only: Windows doesn't judge it
  // How far SizeOfHeaders, the section table and every section's raw data
  // (of those that have any) reach; the sections only once the head held the
  // whole table.
  std::uint64_t reach = 0;
  bool sectionTableRead = false;

  friend bool operator==(const ProgramFacts&, const ProgramFacts&) = default;
};

ProgramFacts ReadProgramFacts(const ProgramFile& file);

// The rule that decided, for words that say why.
enum class Rule : std::uint8_t {
  kStarts,          // a DOS program on 32-bit Windows too: NTVDM runs it
  kNotOpened,       // the file's opening failed
  kNoImage,         // ProgramKind::kNoImage
  kFarHeaders,      // headers that lie beyond the head the judgement reads
  kDosProgram,      // a DOS or 16-bit program: none on 64-bit Windows, no library
  kOtherMachine,    // a machine this Windows doesn't run, or not the process's
  kBadMagic,        // an optional header of another kind than the machine's
  kNotExecutable,   // IMAGE_FILE_EXECUTABLE_IMAGE clear
  kDll,             // IMAGE_FILE_DLL set
  kTruncated,       // headers or sections' data past the file's end
  kNative,          // the native subsystem
  kOtherSubsystem,  // neither GUI nor console
  kBelowOldest,     // a subsystem version below 3.10
  kNewerWindows,    // a subsystem version above this Windows'
};

// error: kProgramStarts, or the Windows error number. A library refused by
// our rule alone (kNewerWindows) has none: kProgramStarts there too.
struct Verdict {
  Rule rule;
  std::uint32_t error;

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// What CreateProcess does with the file on this Windows.
Verdict JudgeProgramFacts(const ProgramFacts& facts, const ThisWindows& windows);

// Whether a process built for `loader` (a machine field) may load the file
// as a library on this Windows: Windows loads only libraries of the
// process's own machine (else 193). Its loader doesn't check a library's
// subsystem version, but our rule is that no library is built for a newer
// Windows than it is used on (kNewerWindows, with no error number).
Verdict JudgeLibraryFacts(const ProgramFacts& facts, const ThisWindows& windows,
                          std::uint16_t loader);

// kProgramStarts, or the Windows error number CreateProcess would fail with.
std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows);

}  // namespace launcher
