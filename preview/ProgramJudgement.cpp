#include "preview/ProgramJudgement.h"

#include <algorithm>

#include "preview/PeImage.h"

namespace launcher {
namespace {

constexpr std::uint16_t kSubsystemNative = 1;
constexpr std::uint16_t kSubsystemGui = 2;
constexpr std::uint16_t kSubsystemConsole = 3;
constexpr std::uint16_t kImageFileExecutable = 0x0002;
constexpr std::uint16_t kImageFileDll = 0x2000;
constexpr std::uint16_t kOptionalMagic32 = 0x10B;
constexpr std::uint16_t kOptionalMagic64 = 0x20B;

bool Runs(Machine windows, std::uint16_t image) {
  if (image == static_cast<std::uint16_t>(Machine::X86)) return true;
  return windows == Machine::X64 && image == static_cast<std::uint16_t>(Machine::X64);
}

std::uint16_t MagicFor(std::uint16_t machine) {
  return machine == static_cast<std::uint16_t>(Machine::X64) ? kOptionalMagic64 : kOptionalMagic32;
}

// An MZ file with no PE image behind it: a DOS program, or a 16-bit one (NE,
// LE) whose DOS stub is what a Windows without 16-bit support would run.
// 32-bit Windows runs them in NTVDM; 64-bit Windows has none and refuses
// them with this error of its own.
std::uint32_t JudgeDosProgram(const ThisWindows& windows) {
  return windows.machine == Machine::X64 ? kErrorExeMachineTypeMismatch : kProgramStarts;
}

// The loader maps the headers and every section's raw data from the file:
// any of it past the file's end (an interrupted copy) is no valid image.
bool WithinTheFile(const PeBytes& head, std::size_t pe, std::uint64_t length) {
  const std::size_t optional = pe + kOptionalAt;
  if (head.Dword(optional + kHeadersSizeAt) > length) return false;
  const std::size_t sections = head.SectionTableAt(pe);
  const std::size_t count = head.SectionCount(pe);
  if (!head.Has(sections, count * kSectionSize)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t section = sections + i * kSectionSize;
    const std::uint64_t size = head.Dword(section + kRawSizeAt);
    if (size != 0 && head.Dword(section + kRawAt) + size > length) return false;
  }
  return true;
}

}  // namespace

std::size_t ProgramHeadNeeded(std::span<const std::uint8_t> bytes) {
  const PeBytes head(bytes);
  if (!head.IsMz()) return kProgramHeadSize;
  const std::size_t pe = head.NewHeader();
  // Often a DOS program's own bytes: not worth reading a megabyte for.
  if (pe >= kProgramHeadLimit) return kProgramHeadSize;
  const std::size_t optional = pe + kOptionalAt;
  std::size_t needed = optional;
  if (head.Has(pe, kOptionalAt)) {
    // The fields judged, and the section table, whatever the optional
    // header's stated size.
    const std::size_t sections = head.SectionTableAt(pe) + head.SectionCount(pe) * kSectionSize;
    needed = std::max(optional + kSubsystemAt + 2, sections);
  }
  return std::clamp(needed, kProgramHeadSize, kProgramHeadLimit);
}

std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows) {
  if (file.openError != 0) return file.openError;
  const PeBytes head(file.head);
  if (!head.IsMz()) return kErrorBadExeFormat;
  const std::size_t pe = head.NewHeader();
  // A new header pointer past the file's end is a DOS program's own bytes.
  if (std::uint64_t{pe} + 4 > file.length) return JudgeDosProgram(windows);
  if (!head.Has(pe, 4)) return kErrorBadExeFormat;
  if (head.Dword(pe) != kPeSignature) return JudgeDosProgram(windows);
  if (!head.Has(pe, kOptionalAt + kSubsystemAt + 2)) return kErrorBadExeFormat;
  const std::uint16_t machine = head.Word(pe + kMachineAt);
  if (!Runs(windows.machine, machine)) return kErrorExeMachineTypeMismatch;
  const std::size_t optional = pe + kOptionalAt;
  if (head.Word(optional) != MagicFor(machine)) return kErrorBadExeFormat;
  const std::uint16_t characteristics = head.Word(pe + kCharacteristicsAt);
  if ((characteristics & kImageFileExecutable) == 0) return kErrorBadExeFormat;
  if ((characteristics & kImageFileDll) != 0) return kErrorBadExeFormat;
  if (!WithinTheFile(head, pe, file.length)) return kErrorBadExeFormat;

  const std::uint16_t subsystem = head.Word(optional + kSubsystemAt);
  if (subsystem == kSubsystemNative) return kErrorChildNotComplete;
  if (subsystem != kSubsystemGui && subsystem != kSubsystemConsole) return kErrorBadExeFormat;
  const std::uint32_t major = head.Word(optional + kSubsystemVersionAt);
  const std::uint32_t minor = head.Word(optional + kSubsystemVersionAt + 2);
  const bool tooNew = major > windows.major || (major == windows.major && minor > windows.minor);
  const bool tooOld = major < 3 || (major == 3 && minor < 10);
  return tooNew || tooOld ? kErrorBadExeFormat : kProgramStarts;
}

}  // namespace launcher
