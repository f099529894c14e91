// LauncherPreview's facts: what Launcher.exe would do on this PC, worked out
// by the launcher's own code (its privilege gate, GetWindowsEdition, the
// bitness test and ChooseLaunchPlan) on a read-only view of the system
// (preview/ReadOnlyPlatform.h), together with every input it read, so a QA
// or support engineer can see why. Nothing is started and nothing waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "inspect/EditionLabel.h"
#include "platform/Platform.h"

namespace launcher::preview {

// An error as the launcher would state it.
struct ErrorFact {
  std::uint32_t number;
  std::string description;  // UTF-8, as LauncherError carries it
  std::wstring message;     // the whole text of the fatal-error message for it
};

// A value read from the system, or the error its read raised.
template <typename T>
using ReadResult = std::variant<T, ErrorFact>;

// A registry value below HKEY_LOCAL_MACHINE, read through GetRegistryText.
struct RegistryFact {
  std::wstring key;
  std::wstring name;
  std::wstring text;  // untrimmed, a number as its raw bytes

  friend bool operator==(const RegistryFact&, const RegistryFact&) = default;
};

// A program of the plan: as the plan names it, the full path the launcher
// would start, and whether a file is there.
struct ProgramFact {
  std::wstring relativePath;
  std::wstring path;
  bool present;

  friend bool operator==(const ProgramFact&, const ProgramFact&) = default;
};

struct PlanFact {
  std::optional<ProgramFact> tool;  // none: the driver probe
  ProgramFact setup;

  friend bool operator==(const PlanFact&, const PlanFact&) = default;
};

struct Preview {
  std::wstring folder;            // with its trailing separator
  int previewBits;                // this program's own, so the registry view it reads
  ReadResult<std::int32_t> gate;  // IsAccessToNTServiceAllowed's raw result
  ReadResult<std::int32_t> platformId;
  ReadResult<std::int32_t> majorVersion;
  ReadResult<std::int32_t> minorVersion;
  ReadResult<std::int32_t> buildNumber;
  // Every value the classifier may read, whether it did here or not.
  std::vector<RegistryFact> registry;
  std::wstring systemRoot;
  std::wstring sysWow64Path;
  ReadResult<std::uint32_t> sysWow64Attributes;
  int bits;
  ReadResult<EditionLabel> label;
  std::optional<PlanFact> plan;  // none without a label
  std::wstring mbModel;
};

enum class Ending {
  RunsPlan,      // the probe, then the setup program
  EndsSilently,  // a closed gate
  Fatal,         // the fatal-error message, before anything is started
};

// Windows' description of an error number, for the fatal-error message.
using DescribeError = std::wstring (*)(std::uint32_t number);

// `folder` is the disc folder, absolute and with its trailing separator, as
// the platform loads the components from it.
Preview MakePreview(Platform& system, std::wstring_view folder, DescribeError describe);

Ending EndingOf(const Preview& preview);
// The error that would end the launcher before it starts anything; null if
// none would.
const ErrorFact* FatalError(const Preview& preview);
// As Launcher.exe's: 1 after the fatal-error message, 0 otherwise.
int ExitCode(const Preview& preview);

// UTF-8. The text escapes control characters as \xHH and quotes texts read
// from the system so their spaces show; the JSON is one object.
std::string FormatText(const Preview& preview);
std::string FormatJson(const Preview& preview);

}  // namespace launcher::preview
