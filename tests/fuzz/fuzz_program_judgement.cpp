// The program judgement over arbitrary file bytes, read as the Windows
// helper reads them: the head ProgramHeadNeeded asks for, and the file's
// length. Any read outside the head is a sanitizer finding. Beyond that:
// - the head asked for stays within its bounds;
// - the verdict is one CreateProcess gives for a file it opened, and its
//   rule refuses exactly where there is an error;
// - the head asked for is enough: the whole file gives the same verdicts
//   (rule and error, as a program and as a library), also with the new
//   header moved 4 KiB further in, past the first read;
// - a 64-bit Windows refuses nothing a 32-bit one starts, but with 216;
// - a library is refused with 193 or by our rule (no error) only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "preview/ProgramJudgement.h"

namespace {

using launcher::kErrorBadExeFormat;
using launcher::kErrorChildNotComplete;
using launcher::kErrorExeMachineTypeMismatch;
using launcher::kProgramStarts;

// The helper's reads: the head, then as much as its headers ask for.
launcher::ProgramFile Read(std::span<const std::uint8_t> bytes) {
  launcher::ProgramFile file{0, {}, bytes.size()};
  std::size_t at = 0;
  launcher::ReadProgramHead(file.head, [&](std::span<std::uint8_t> into) {
    if (at + into.size() < launcher::kProgramHeadSize ||
        at + into.size() > launcher::kProgramHeadLimit) {
      std::abort();
    }
    const std::size_t read = std::min(into.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), read, into.begin());
    at += read;
    return std::optional<std::size_t>(read);
  });
  return file;
}

bool Possible(std::uint32_t verdict) {
  return verdict == kProgramStarts || verdict == kErrorChildNotComplete ||
         verdict == kErrorBadExeFormat || verdict == kErrorExeMachineTypeMismatch;
}

// The bytes with 4 KiB of zeros before the new header, which e_lfanew
// follows there; none for bytes that are no MZ file with a new header.
std::vector<std::uint8_t> MovedFurtherIn(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kAt = 0x3C;
  constexpr std::uint32_t kShift = 4096;
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return {};
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) at |= static_cast<std::uint32_t>(bytes[kAt + i]) << (8 * i);
  if (at < 64 || at > bytes.size()) return {};
  std::vector<std::uint8_t> moved(bytes.begin(), bytes.begin() + at);
  moved.resize(moved.size() + kShift);
  moved.insert(moved.end(), bytes.begin() + at, bytes.end());
  for (std::size_t i = 0; i < 4; ++i)
    moved[kAt + i] = static_cast<std::uint8_t>((at + kShift) >> (8 * i));
  return moved;
}

// A program's verdict: its rule refuses where there is an error, and only
// there.
launcher::Verdict ProgramVerdict(const launcher::ProgramFacts& facts,
                                 const launcher::ThisWindows& windows) {
  const launcher::Verdict verdict = launcher::JudgeProgramFacts(facts, windows);
  if (!Possible(verdict.error)) std::abort();
  if ((verdict.rule == launcher::Rule::kStarts) != (verdict.error == kProgramStarts)) std::abort();
  return verdict;
}

launcher::Verdict LibraryVerdict(const launcher::ProgramFacts& facts,
                                 const launcher::ThisWindows& windows, launcher::Machine loader) {
  const launcher::Verdict verdict =
      launcher::JudgeLibraryFacts(facts, windows, static_cast<std::uint16_t>(loader));
  const bool ours = verdict.rule == launcher::Rule::kNewerWindows;
  if (verdict.rule == launcher::Rule::kStarts || ours) {
    if (verdict.error != kProgramStarts) std::abort();
  } else if (verdict.error != kErrorBadExeFormat) {
    std::abort();
  }
  return verdict;
}

void Check(std::span<const std::uint8_t> bytes) {
  const launcher::ProgramFile file = Read(bytes);
  const launcher::ThisWindows x86{10, 0, launcher::Machine::X86};
  const launcher::ThisWindows x64{10, 0, launcher::Machine::X64};
  const launcher::ThisWindows seven{6, 1, launcher::Machine::X64};
  const launcher::ProgramFacts facts = launcher::ReadProgramFacts(file);
  const std::uint32_t on32 = ProgramVerdict(facts, x86).error;
  const std::uint32_t on64 = ProgramVerdict(facts, x64).error;
  if (launcher::JudgeProgram(file, x64) != on64) std::abort();
  const launcher::ProgramFile whole{0, {bytes.begin(), bytes.end()}, bytes.size()};
  const launcher::ProgramFacts wholeFacts = launcher::ReadProgramFacts(whole);
  for (const launcher::ThisWindows& windows : {x86, x64, seven}) {
    if (ProgramVerdict(wholeFacts, windows) != ProgramVerdict(facts, windows)) std::abort();
    for (const launcher::Machine loader : {launcher::Machine::X86, launcher::Machine::X64}) {
      if (LibraryVerdict(wholeFacts, windows, loader) != LibraryVerdict(facts, windows, loader)) {
        std::abort();
      }
    }
  }
  if (on32 != on64 && on64 != kErrorExeMachineTypeMismatch &&
      on32 != kErrorExeMachineTypeMismatch) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Check(bytes);
  const std::vector<std::uint8_t> moved = MovedFurtherIn(bytes);
  if (!moved.empty()) Check(moved);
  return 0;
}
