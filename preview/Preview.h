// LauncherPreview's answer: what Launcher.exe would do on this PC. Its
// timelines are the launcher's own run sequence on the dry-run platform
// (preview/Prediction.h); beside them stand the inputs the run reads, so a
// QA or support engineer can see why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "preview/FolderChoice.h"
#include "preview/Prediction.h"

namespace launcher::preview {

// An error as the launcher states it.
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

struct PlanFact {
  std::optional<std::wstring> tool;  // none: the driver probe
  std::optional<std::wstring> toolPath;
  std::wstring setup;
  std::wstring setupPath;
};

struct Preview {
  std::wstring folder;  // with its trailing separator
  FolderSource folderSource;
  int previewBits;  // this program's own, so the registry view it reads
  bool elevated;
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
  ReadResult<std::wstring> label;
  std::optional<PlanFact> plan;  // none without a label
  std::wstring mbModel;
  std::vector<Branch> branches;  // the first is the one the system as it is leads to
};

// Reads the facts through `system.reads`, then predicts the run.
Preview MakePreview(const DrySystem& system, FolderSource source, bool elevated);

// UTF-8. The text escapes control characters as \xHH and quotes texts read
// from the system so their spaces show; its first line is Summary. The JSON
// is one object; the HTML a page with one SVG timeline per branch.
std::string Summary(const Preview& preview);
// One step of a timeline, in words.
std::string StepText(const Step& step);
std::string FormatText(const Preview& preview);
std::string FormatJson(const Preview& preview);
std::string FormatHtml(const Preview& preview);

}  // namespace launcher::preview
