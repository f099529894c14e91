// The launcher's Platform and Actions for LauncherPreview: RunSequence runs
// on them to its end, and every step it takes is written down at a virtual
// time instead of being done. Reads pass through to the real system
// (registry, environment, file attributes, Ostrel.dll, WinIo.dll's gate).
// Sleep only advances the clock. A program start is judged from the file as
// Windows would judge it and raises the launcher's own error where Windows
// would refuse. WinIo.dll's driver functions are looked up, never called.
// The fatal-error message is recorded, text and all, instead of shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/FileList.h"
#include "platform/HeldFile.h"
#include "platform/Platform.h"
#include "preview/ProgramJudgement.h"
#include "preview/StepLog.h"

namespace launcher::preview {

// Reads a program's file for the judgement, never running it.
class ProgramFiles {
 public:
  virtual ~ProgramFiles() = default;
  virtual ProgramFile Read(const std::wstring& path) = 0;
};

// The component libraries' functions as the launcher finds them: loads the
// function's library and looks it up, raising what a call would raise,
// without calling.
class ComponentLookup {
 public:
  virtual ~ComponentLookup() = default;
  virtual void Find(ComponentFunction function) = 0;
};

// Whether the preview calls `function` as the launcher does: the gate, and
// Ostrel.dll's functions, which only read. The driver's others are found,
// never called.
constexpr bool CalledInTheDryRun(ComponentFunction function) {
  return function == ComponentFunction::IsAccessToNTServiceAllowed ||
         LibraryOf(function) == ComponentLibrary::Ostrel;
}

// Windows' description of an error number, for the fatal-error message.
using DescribeError = std::wstring (*)(std::uint32_t number);

// The whole text of the fatal-error message the launcher shows for `error`.
std::wstring FatalMessage(const LauncherError& error, DescribeError describe);

struct DrySystem {
  Platform& reads;
  Components& calls;  // only those CalledInTheDryRun
  ComponentLookup& lookup;
  ProgramFiles& programs;
  DiscFiles& files;  // the disc folder's, for the launcher's check of its file list
  ThisWindows windows;
  std::wstring folder;  // absolute, with its trailing separator
  DescribeError describe = nullptr;
  // The file list the disc's Launcher.exe carries (ReadFileListOf), and the
  // slot it was read from, whose paths the words of its damage quote.
  FileListReading fileList{};
  std::span<const std::uint8_t> fileListSlot{};
};

// What the launcher would meet where the outcome depends on what happens
// only while it runs, or on its elevation: the gate as it answers here, or
// as assumed for the elevated launcher; the model as read now, or as the
// tool would record it; the driver answering at once, coming up but finding
// no board in the firmware's table, or never coming up.
enum class GateAnswer { Real, Opens, Closed };
enum class ModelAnswer { Real, Recorded, Never };
enum class DriverAnswer { AtOnce, NoBoard, Never };
struct Assumption {
  GateAnswer gate = GateAnswer::Real;
  ModelAnswer model = ModelAnswer::Real;
  DriverAnswer driver = DriverAnswer::AtOnce;
};

// The model text a read answers with when the tool is assumed to record one.
inline constexpr std::wstring_view kAssumedModel = L"(the model the tool records)";

class DryRunPlatform final : public Platform, public PlatformActions {
 public:
  // Writes into `log`, which must outlive this.
  DryRunPlatform(const DrySystem& system, Assumption assumption, StepLog& log) noexcept
      : system_(system), assumption_(assumption), log_(log) {}

  bool GateClosed() const { return gateClosed_; }
  // The last fatal-error message, if one was shown.
  const std::optional<Step>& Fatal() const { return fatal_; }

  RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath, std::uint32_t access,
                         RegistryKey& key) override;
  RegistryStatus QueryValue(RegistryKey key, const std::string& valueName, std::uint32_t& type,
                            std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(RegistryKey key) override;
  std::string ToAnsi(std::wstring_view text) override;
  std::wstring FromAnsi(std::span<const std::uint8_t> bytes) override;
  bool RunsUnderWow64() override;
  std::wstring ReadEnvironmentVariable(std::wstring_view name) override;
  std::uint32_t ReadFileAttributes(const std::wstring& path) override;
  void Sleep(std::uint32_t milliseconds) override;

  std::int32_t Call(ComponentFunction function) override;
  void ExpectStarts(std::optional<std::wstring_view> /*tool*/,
                    std::wstring_view /*setupProgram*/) override {}
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  // Its image is the file held (RecordedDiscFiles), as a start that finds
  // the file checked would find it.
  SuspendedProcess StartSuspended(std::wstring_view commandLine, ShowMode mode) override;
  void ShowFatalError(const LauncherError& error) override;

 private:
  class DryStart;
  void AddBits(bool is64);
  std::int32_t Gate();
  // What the driver is assumed to answer `function`.
  std::int32_t AssumedDriverAnswer(ComponentFunction function) const;

  const DrySystem& system_;
  Assumption assumption_;
  StepLog& log_;
  bool gateClosed_ = false;
  bool bitsShown_ = false;
  std::optional<Step> fatal_;
  // Its address is the key handed out for an assumed model: no real key
  // can have it.
  char assumedModelKey_ = 0;
  std::uint32_t nextProcessId_ = 1;
};

}  // namespace launcher::preview
