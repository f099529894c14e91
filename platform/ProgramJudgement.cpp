#include "platform/ProgramJudgement.h"

#include <algorithm>

namespace launcher {
namespace {

constexpr std::uint16_t kSubsystemNative = 1;
constexpr std::uint16_t kSubsystemGui = 2;
constexpr std::uint16_t kSubsystemConsole = 3;
constexpr std::uint16_t kImageFileExecutable = 0x0002;
constexpr std::uint16_t kImageFileDll = 0x2000;
constexpr std::uint16_t kOptionalMagic32 = 0x10B;
constexpr std::uint16_t kOptionalMagic64 = 0x20B;

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kNewHeaderAt = 0x3C;  // e_lfanew
// Offsets from the "PE\0\0" signature.
constexpr std::size_t kMachineAt = 4;
constexpr std::size_t kSectionCountAt = 6;
constexpr std::size_t kOptionalSizeAt = 20;
constexpr std::size_t kCharacteristicsAt = 22;
constexpr std::size_t kOptionalAt = 24;
// Offsets in the optional header, alike for both magics.
constexpr std::size_t kSubsystemVersionAt = 48;
constexpr std::size_t kHeadersSizeAt = 60;
constexpr std::size_t kSubsystemAt = 68;
// A section header, and its SizeOfRawData and PointerToRawData.
constexpr std::size_t kSectionSize = 40;
constexpr std::size_t kRawSizeAt = 16;
constexpr std::size_t kRawAt = 20;

class Head {
 public:
  explicit Head(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Has(std::size_t at, std::size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t Dword(std::size_t at) const {
    return static_cast<std::uint32_t>(Word(at)) | static_cast<std::uint32_t>(Word(at + 2)) << 16;
  }
  bool IsMz() const { return Has(0, kDosHeaderSize) && Word(0) == 0x5A4D; }

 private:
  std::span<const std::uint8_t> bytes_;
};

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
bool WithinTheFile(const Head& head, std::size_t pe, std::uint64_t length) {
  const std::size_t optional = pe + kOptionalAt;
  if (head.Dword(optional + kHeadersSizeAt) > length) return false;
  const std::size_t sections = optional + head.Word(pe + kOptionalSizeAt);
  const std::size_t count = head.Word(pe + kSectionCountAt);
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
  const Head head(bytes);
  if (!head.IsMz()) return kProgramHeadSize;
  const std::uint32_t pe = head.Dword(kNewHeaderAt);
  // Often a DOS program's own bytes: not worth reading a megabyte for.
  if (pe >= kProgramHeadLimit) return kProgramHeadSize;
  const std::size_t optional = pe + kOptionalAt;
  std::size_t needed = optional;
  if (head.Has(pe, kOptionalAt)) {
    // The fields judged, and the section table, whatever the optional
    // header's stated size.
    const std::size_t sections =
        optional + head.Word(pe + kOptionalSizeAt) + head.Word(pe + kSectionCountAt) * kSectionSize;
    needed = std::max(optional + kSubsystemAt + 2, sections);
  }
  return std::clamp(needed, kProgramHeadSize, kProgramHeadLimit);
}

std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows) {
  if (file.openError != 0) return file.openError;
  const Head head(file.head);
  if (!head.IsMz()) return kErrorBadExeFormat;
  const std::size_t pe = head.Dword(kNewHeaderAt);
  // A new header pointer past the file's end is a DOS program's own bytes.
  if (std::uint64_t{pe} + 4 > file.length) return JudgeDosProgram(windows);
  if (!head.Has(pe, 4)) return kErrorBadExeFormat;
  if (head.Dword(pe) != 0x00004550) return JudgeDosProgram(windows);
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
