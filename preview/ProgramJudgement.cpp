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
// The new header's signature of a 16-bit Windows program, and of a VxD's or
// a DOS extender's (LE, LX).
constexpr std::uint16_t kNeSignature = 0x454E;
constexpr std::uint16_t kLeSignature = 0x454C;
constexpr std::uint16_t kLxSignature = 0x584C;
// The loader refuses a subsystem version below Windows NT 3.10's.
constexpr ImageVersion kOldestSubsystem{3, 10};

bool Runs(Machine windows, std::uint16_t image) {
  if (image == static_cast<std::uint16_t>(Machine::X86)) return true;
  return windows == Machine::X64 && image == static_cast<std::uint16_t>(Machine::X64);
}

std::uint16_t MagicFor(std::uint16_t machine) {
  return machine == static_cast<std::uint16_t>(Machine::X64) ? kOptionalMagic64 : kOptionalMagic32;
}

bool Below(ImageVersion version, ImageVersion other) {
  return version.major < other.major ||
         (version.major == other.major && version.minor < other.minor);
}

bool Above(ImageVersion version, const ThisWindows& windows) {
  return version.major > windows.major ||
         (version.major == windows.major && version.minor > windows.minor);
}

// An MZ file with no PE image behind it: a DOS program, or a 16-bit one (NE,
// LE) whose DOS stub is what a Windows without 16-bit support would run.
ProgramKind DosKind(const PeBytes& head, std::size_t pe) {
  const std::uint16_t signature = head.Word(pe);
  if (signature == kNeSignature) return ProgramKind::kNe;
  if (signature == kLeSignature || signature == kLxSignature) return ProgramKind::kLe;
  return ProgramKind::kDos;
}

// The loader maps the headers and every section's raw data from the file:
// how far they reach. A section without raw data maps none, wherever its
// PointerToRawData points.
void ReadReach(const PeBytes& head, std::size_t pe, ProgramFacts& facts) {
  const std::size_t sections = head.SectionTableAt(pe);
  const std::size_t count = head.SectionCount(pe);
  facts.reach = std::max<std::uint64_t>(head.Dword(pe + kOptionalAt + kHeadersSizeAt),
                                        sections + count * kSectionSize);
  facts.sectionTableRead = head.Has(sections, count * kSectionSize);
  if (!facts.sectionTableRead) return;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t section = sections + i * kSectionSize;
    const std::uint64_t size = head.Dword(section + kRawSizeAt);
    if (size != 0) facts.reach = std::max(facts.reach, head.Dword(section + kRawAt) + size);
  }
}

// The rules that come before the machine: what the file is.
Verdict KindVerdict(const ProgramFacts& facts) {
  switch (facts.kind) {
    case ProgramKind::kNotOpened: return {Rule::kNotOpened, facts.openError};
    case ProgramKind::kFarHeaders: return {Rule::kFarHeaders, kErrorBadExeFormat};
    default: return {Rule::kNoImage, kErrorBadExeFormat};
  }
}

bool IsDos(ProgramKind kind) {
  return kind == ProgramKind::kDos || kind == ProgramKind::kNe || kind == ProgramKind::kLe;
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

ProgramFacts ReadProgramFacts(const ProgramFile& file) {
  ProgramFacts facts;
  facts.length = file.length;
  facts.openError = file.openError;
  if (file.openError != 0) {
    facts.kind = ProgramKind::kNotOpened;
    return facts;
  }
  const PeBytes head(file.head);
  if (!head.IsMz()) return facts;
  const std::size_t pe = head.NewHeader();
  // A new header pointer past the file's end is a DOS program's own bytes.
  if (std::uint64_t{pe} + 4 > file.length) {
    facts.kind = ProgramKind::kDos;
    return facts;
  }
  if (!head.Has(pe, 4)) {
    facts.kind = ProgramKind::kFarHeaders;
    return facts;
  }
  if (head.Dword(pe) != kPeSignature) {
    facts.kind = DosKind(head, pe);
    return facts;
  }
  const std::size_t judged = kOptionalAt + kSubsystemAt + 2;
  if (!head.Has(pe, judged)) {
    if (std::uint64_t{pe} + judged <= file.length) facts.kind = ProgramKind::kFarHeaders;
    return facts;
  }
  facts.kind = ProgramKind::kPe;
  const std::size_t optional = pe + kOptionalAt;
  facts.machine = head.Word(pe + kMachineAt);
  facts.characteristics = head.Word(pe + kCharacteristicsAt);
  facts.magic = head.Word(optional);
  facts.subsystem = head.Word(optional + kSubsystemAt);
  facts.subsystemVersion = {head.Word(optional + kSubsystemVersionAt),
                            head.Word(optional + kSubsystemVersionAt + 2)};
  facts.osVersion = {head.Word(optional + kOsVersionAt), head.Word(optional + kOsVersionAt + 2)};
  ReadReach(head, pe, facts);
  return facts;
}

Verdict JudgeProgramFacts(const ProgramFacts& facts, const ThisWindows& windows) {
  if (IsDos(facts.kind)) {
    // 32-bit Windows runs them in NTVDM; 64-bit Windows has none and
    // refuses them with this error of its own.
    if (windows.machine == Machine::X64) return {Rule::kDosProgram, kErrorExeMachineTypeMismatch};
    return {Rule::kStarts, kProgramStarts};
  }
  if (facts.kind != ProgramKind::kPe) return KindVerdict(facts);
  if (!Runs(windows.machine, facts.machine)) {
    return {Rule::kOtherMachine, kErrorExeMachineTypeMismatch};
  }
  if (facts.magic != MagicFor(facts.machine)) return {Rule::kBadMagic, kErrorBadExeFormat};
  if ((facts.characteristics & kImageFileExecutable) == 0) {
    return {Rule::kNotExecutable, kErrorBadExeFormat};
  }
  if ((facts.characteristics & kImageFileDll) != 0) return {Rule::kDll, kErrorBadExeFormat};
  // Any of the mapped bytes past the file's end (an interrupted copy) is no
  // valid image; a section table the head couldn't hold within the file
  // lies beyond what the judgement reads.
  if (facts.reach > facts.length) return {Rule::kTruncated, kErrorBadExeFormat};
  if (!facts.sectionTableRead) return {Rule::kFarHeaders, kErrorBadExeFormat};
  if (facts.subsystem == kSubsystemNative) return {Rule::kNative, kErrorChildNotComplete};
  if (facts.subsystem != kSubsystemGui && facts.subsystem != kSubsystemConsole) {
    return {Rule::kOtherSubsystem, kErrorBadExeFormat};
  }
  if (Below(facts.subsystemVersion, kOldestSubsystem)) {
    return {Rule::kBelowOldest, kErrorBadExeFormat};
  }
  if (Above(facts.subsystemVersion, windows)) return {Rule::kNewerWindows, kErrorBadExeFormat};
  return {Rule::kStarts, kProgramStarts};
}

Verdict JudgeLibraryFacts(const ProgramFacts& facts, const ThisWindows& windows,
                          std::uint16_t loader) {
  if (IsDos(facts.kind)) return {Rule::kDosProgram, kErrorBadExeFormat};
  if (facts.kind != ProgramKind::kPe) return KindVerdict(facts);
  if (facts.machine != loader) return {Rule::kOtherMachine, kErrorBadExeFormat};
  if (Above(facts.subsystemVersion, windows)) return {Rule::kNewerWindows, kProgramStarts};
  return {Rule::kStarts, kProgramStarts};
}

std::uint32_t JudgeProgram(const ProgramFile& file, const ThisWindows& windows) {
  return JudgeProgramFacts(ReadProgramFacts(file), windows).error;
}

}  // namespace launcher
