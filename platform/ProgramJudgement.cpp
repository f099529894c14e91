#include "platform/ProgramJudgement.h"

#include <span>

namespace launcher {
namespace {

constexpr std::uint16_t kSubsystemNative = 1;
constexpr std::uint16_t kSubsystemGui = 2;
constexpr std::uint16_t kSubsystemConsole = 3;
constexpr std::uint16_t kImageFileDll = 0x2000;
constexpr std::uint16_t kOptionalMagic32 = 0x10B;
constexpr std::uint16_t kOptionalMagic64 = 0x20B;

// Offsets from the "PE\0\0" signature.
constexpr std::size_t kMachineAt = 4;
constexpr std::size_t kCharacteristicsAt = 22;
constexpr std::size_t kOptionalAt = 24;
// Offsets in the optional header, alike for both magics.
constexpr std::size_t kSubsystemVersionAt = 48;
constexpr std::size_t kSubsystemAt = 68;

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

}  // namespace

std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows) {
  if (file.openError != 0) return file.openError;
  const Head head(file.head);
  if (!head.Has(0, 64) || head.Word(0) != 0x5A4D) return kErrorBadExeFormat;
  const std::size_t pe = head.Dword(0x3C);
  if (!head.Has(pe, kOptionalAt + kSubsystemAt + 2) || head.Dword(pe) != 0x00004550) {
    return kErrorBadExeFormat;
  }
  const std::uint16_t machine = head.Word(pe + kMachineAt);
  if (!Runs(windows.machine, machine)) return kErrorExeMachineTypeMismatch;
  const std::size_t optional = pe + kOptionalAt;
  if (head.Word(optional) != MagicFor(machine)) return kErrorBadExeFormat;
  if ((head.Word(pe + kCharacteristicsAt) & kImageFileDll) != 0) return kErrorBadExeFormat;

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
