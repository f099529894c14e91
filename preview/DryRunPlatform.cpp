/*
 * Answers the launcher's run from the real system, from the Assumption, or from a judgement of a
 * program's file, and writes the steps into the StepLog, whose clock is moved here only by Sleep.
 * The registry methods work as a set: OpenKey hands out either a real key or the address of a
 * member, and QueryValue and CloseKey tell by that address who has to answer. A refused start or a
 * failed lookup leaves by exception, so the run takes its own error paths.
 */
#include "preview/DryRunPlatform.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "inspect/RegistryText.h"
#include "launcher/Bitness.h"
#include "launcher/ModelProbes.h"
#include "launcher/WinIoResult.h"
#include "platform/FatalErrorText.h"
#include "platform/FolderPath.h"
#include "platform/ProgramStart.h"
#include "platform/WindowsErrors.h"
#include "preview/RecordedDiscFiles.h"
#include "preview/Utf8.h"

namespace launcher::preview {
namespace {

constexpr std::uint32_t kRegSz = 1;

}  // namespace

// A null describe leaves the system's text empty. The error's description and subject are UTF-8
// and are widened here.
std::wstring FatalMessage(const LauncherError& error, DescribeError describe) {
  const std::wstring systemText = describe != nullptr ? describe(error.Number()) : std::wstring();
  return FatalErrorText(FromUtf8(error.Description()), error.Number(), systemText,
                        FromUtf8(error.Subject()));
}

RegistryStatus DryRunPlatform::OpenKey(std::uint32_t root, const std::string& keyPath,
                                       std::uint32_t access, RegistryKey& key) {
  log_.GoOn();
  Platform& reads = system_.reads;
  // Only the model's key under HKEY_LOCAL_MACHINE falls under the assumption. keyPath comes in as
  // ANSI bytes, so the constant is converted before the comparison.
  if (root != kHkeyLocalMachine || keyPath != reads.ToAnsi(kModelKey)) {
    return reads.OpenKey(root, keyPath, access, key);
  }
  // The probe's read of the model. The text written down is read apart
  // through the launcher's own reading, so it is what the probe sees.
  Step read{.kind = StepKind::Read, .name = std::wstring(kModelValue)};
  switch (assumption_.model) {
    case ModelAnswer::Real:
      read.text =
          GetRegistryText(reads, std::wstring(kModelKey), std::wstring(kModelValue), kModelView);
      log_.Add(std::move(read));
      // A real key goes back, so the caller's query and close reach the real system.
      return reads.OpenKey(root, keyPath, access, key);
    case ModelAnswer::Recorded: read.text = kAssumedModel; break;
    case ModelAnswer::Never: break;
  }
  log_.Add(std::move(read));
  // Both assumed answers open the key, even where this PC has none; QueryValue then makes the
  // difference between them.
  key = reinterpret_cast<RegistryKey>(&assumedModelKey_);
  return 0;
}

RegistryStatus DryRunPlatform::QueryValue(RegistryKey key, const std::string& valueName,
                                          std::uint32_t& type, std::span<std::uint8_t> data,
                                          std::uint32_t& size) {
  log_.GoOn();
  if (key != reinterpret_cast<RegistryKey>(&assumedModelKey_)) {
    return system_.reads.QueryValue(key, valueName, type, data, size);
  }
  // ModelAnswer::Never shows up as a missing value in a key that opened.
  if (assumption_.model != ModelAnswer::Recorded || valueName != ToAnsi(kModelValue)) {
    return kErrorFileNotFound;
  }
  // The size counts the terminating null: the assumed text is 28 characters, so 29 bytes are
  // stored. A 16-byte buffer gets kErrorMoreData, with size set to 29.
  std::string text = ToAnsi(kAssumedModel);
  text += '\0';
  type = kRegSz;
  const auto stored = static_cast<std::uint32_t>(text.size());
  // Both limits are tested, because the copy below needs data itself to be long enough, whatever
  // size says.
  if (stored > size || stored > data.size()) {
    size = stored;
    return kErrorMoreData;
  }
  std::copy(text.begin(), text.end(), data.begin());
  size = stored;
  return 0;
}

void DryRunPlatform::CloseKey(RegistryKey key) {
  if (key != reinterpret_cast<RegistryKey>(&assumedModelKey_)) system_.reads.CloseKey(key);
}

std::string DryRunPlatform::ToAnsi(std::wstring_view text) { return system_.reads.ToAnsi(text); }

std::wstring DryRunPlatform::FromAnsi(std::span<const std::uint8_t> bytes) {
  return system_.reads.FromAnsi(bytes);
}

std::int32_t DryRunPlatform::Call(ComponentFunction function) {
  if (function == ComponentFunction::IsAccessToNTServiceAllowed) return Gate();
  const std::wstring name = StepName(function);
  if (CalledInTheDryRun(function)) {
    return log_.Tracked(name, [this, function] { return system_.calls.Call(function); });
  }
  // Looked up before the answer is made up, so a missing library or function raises here and no
  // Call step is written.
  log_.Tracked(name, [this, function] { system_.lookup.Find(function); });
  const std::int32_t assumed = AssumedDriverAnswer(function);
  log_.Add({.kind = StepKind::Call, .result = assumed, .name = name});
  return assumed;
}

std::int32_t DryRunPlatform::Gate() {
  constexpr ComponentFunction gate = ComponentFunction::IsAccessToNTServiceAllowed;
  // Asked even where its answer is assumed: the disc's gate runs as in the
  // launcher, and its answer here stands in the report.
  const std::int32_t here =
      log_.Tracked(StepName(gate), [this] { return system_.calls.Call(gate); });
  const bool assumed = assumption_.gate != GateAnswer::Real;
  std::int32_t result = here;
  // With GateAnswer::Opens and a real answer of 0, the run gets 1, and the step keeps result 1
  // beside here 0.
  if (assumed) result = assumption_.gate == GateAnswer::Opens ? 1 : 0;
  gateClosed_ = !GateOpens(result);
  log_.Add({.kind = StepKind::Gate, .result = result, .assumed = assumed, .here = here});
  return result;
}

std::int32_t DryRunPlatform::AssumedDriverAnswer(ComponentFunction function) const {
  switch (function) {
    case ComponentFunction::InitializeWinIo:
      return assumption_.driver != DriverAnswer::Never ? 1 : 0;
    // NoBoard gives 1 from InitializeWinIo and 0 here; Never gives 0 from both.
    case ComponentFunction::GetSMBiosInfo:
      return assumption_.driver == DriverAnswer::AtOnce ? 1 : 0;
    default: return 1;  // ShutdownWinIo: done
  }
}

bool DryRunPlatform::RunsUnderWow64() {
  log_.GoOn();
  return system_.reads.RunsUnderWow64();
}

std::wstring DryRunPlatform::ReadEnvironmentVariable(std::wstring_view name) {
  log_.GoOn();
  return system_.reads.ReadEnvironmentVariable(name);
}

std::uint32_t DryRunPlatform::ReadFileAttributes(const std::wstring& path) {
  std::uint32_t attributes = 0;
  try {
    attributes =
        log_.Tracked(path, [this, &path] { return system_.reads.ReadFileAttributes(path); });
  } catch (...) {
    // The bitness test is the one read of attributes: the run absorbs its
    // failure and goes on as the launcher counts a failed test.
    log_.GoOn();
    AddBits(kFailedTestIs64);
    // Thrown on so that the caller meets the failure itself; the Bits step is already written by
    // then.
    throw;
  }
  AddBits(IsSysWow64Folder(attributes));
  return attributes;
}

void DryRunPlatform::AddBits(bool is64) {
  // Only the first call writes a step: the exchange sets the flag and returns what it was.
  if (std::exchange(bitsShown_, true)) return;
  log_.Add({.kind = StepKind::Bits, .result = is64 ? 64 : 32});
}

void DryRunPlatform::Sleep(std::uint32_t milliseconds) {
  // Written before the clock moves, so the step stands at the wait's start.
  log_.Add({.kind = StepKind::Wait, .number = milliseconds});
  log_.Advance(milliseconds);
}

std::uint32_t DryRunPlatform::StartProgram(std::wstring_view commandLine, ShowMode mode) {
  log_.GoOn();
  std::wstring path = JoinPath(system_.folder, commandLine);
  const std::uint32_t verdict = JudgeProgram(system_.programs.Read(path), system_.windows);
  // Logged before the verdict is acted on, so a refused start leaves a Start step and then a
  // failed one.
  log_.Add({.kind = StepKind::Start,
            .name = std::wstring(commandLine),
            .text = path,
            .commandLine = ProgramCommandLine(path),
            .folder = system_.folder,
            .mode = mode});
  if (verdict != kProgramStarts) {
    LauncherError failure = StartFailure(verdict, ToUtf8(commandLine));
    log_.AddFailed(commandLine, failure.Number(), failure.Description());
    throw failure;
  }
  // Made-up ids count from 1, and a refused start uses none.
  return nextProcessId_++;
}

// Stands for a process that never exists. The Start step was written before this is made, so
// Resume only gives back the id and End has nothing to stop.
class DryRunPlatform::DryStart final : public SuspendedStart {
 public:
  DryStart(std::wstring program, std::uint32_t id) : program_(std::move(program)), id_(id) {}
  std::wstring ImageName() const override { return DryKernelName(program_); }
  EntryIdentity ImageIdentity() const override { return DryIdentity(program_); }
  std::uint32_t Resume() override { return id_; }
  void End() noexcept override {}

 private:
  std::wstring program_;
  std::uint32_t id_;
};

SuspendedProcess DryRunPlatform::StartSuspended(std::wstring_view commandLine, ShowMode mode) {
  const std::uint32_t id = StartProgram(commandLine, mode);
  return SuspendedProcess(std::make_unique<DryStart>(std::wstring(commandLine), id));
}

void DryRunPlatform::ShowFatalError(const LauncherError& error) {
  Step fatal{.kind = StepKind::Fatal,
             .number = error.Number(),
             .description = error.Description(),
             .message = FatalMessage(error, system_.describe)};
  log_.AddFatal(fatal);
  // Copied back from the log rather than from the local step, so it is the step as logged, its
  // time included.
  fatal_ = log_.Steps().back();
}

}  // namespace launcher::preview
