#include "preview/Facts.h"

#include <span>
#include <type_traits>
#include <utility>

#include "inspect/RegistryText.h"
#include "inspect/WindowsEdition.h"
#include "launcher/Bitness.h"
#include "launcher/FileList.h"
#include "launcher/LaunchPlan.h"
#include "launcher/ModelProbes.h"
#include "platform/FolderPath.h"
#include "platform/HeldFile.h"
#include "preview/RecordedSystem.h"

namespace launcher::preview {
namespace {

ErrorFact FactOf(const LauncherError& error, DescribeError describe) {
  return {error.Number(), error.Description(), FatalMessage(error, describe)};
}

// Keeps what a failed read raised as the launcher would state it.
class Reader {
 public:
  explicit Reader(DescribeError describe) : describe_(describe) {}

  // The fact as the runs read it, from a sealed record: none where no run
  // reached its read.
  template <typename Read>
  Reached<ReadResult<std::invoke_result_t<Read>>> Attempt(Read read) {
    try {
      return read();
    } catch (const LauncherError& error) {
      // A read that failed was still reached, so the outer optional is set and holds the error;
      // only NotReached leaves it empty.
      return FactOf(error, describe_);
    } catch (const NotReached&) {
      return std::nullopt;
    }
  }

  // The same for reads that raise no error of their own.
  template <typename Read>
  static Reached<std::invoke_result_t<Read>> Plain(Read read) {
    // A LauncherError is not caught here and would leave MakePreview, so only reads that raise
    // none belong in Plain.
    try {
      return read();
    } catch (const NotReached&) {
      return std::nullopt;
    }
  }

 private:
  DescribeError describe_;
};

// A listed file as the record found it; not reached where nothing held it.
ListedFileFact FoundOf(const ListedFile& file, const RecordedDiscFiles& files,
                       DescribeError describe) {
  ListedFileFact entry{std::wstring(file.name), file.size, file.sha256, FileFound::NotReached,
                       std::nullopt};
  const auto* held = files.Held(file.name);
  if (held == nullptr) return entry;
  if (const auto* error = std::get_if<LauncherError>(held)) {
    // A path that leads elsewhere, or an entry a provider serves, is
    // refused as a file that differs is.
    entry.found =
        error->Number() == kErrorInvalidImageHash ? FileFound::Differs : FileFound::Missing;
    entry.error = FactOf(*error, describe);
  } else if (const auto* failed = std::get_if<LauncherError>(&std::get<HoldAnswer>(*held).sha256)) {
    entry.found = FileFound::Unreadable;
    entry.error = FactOf(*failed, describe);
  } else {
    const auto& answer = std::get<HoldAnswer>(*held);
    entry.found = answer.size == file.size && std::get<Sha256Digest>(answer.sha256) == file.sha256
                      ? FileFound::Matches
                      : FileFound::Differs;
  }
  return entry;
}

// The file list as the record found its files; a damaged one in the
// launcher's own words.
std::optional<FileListFact> FileListFacts(const FileListReading& list,
                                          std::span<const std::uint8_t> slot,
                                          const RecordedDiscFiles& files, DescribeError describe) {
  if (const auto* damaged = std::get_if<DamagedFileList>(&list)) {
    return FileListFact{DamageInWords(*damaged, slot), {}};
  }
  const auto* listed = std::get_if<FileList>(&list);
  if (listed == nullptr) return std::nullopt;
  FileListFact fact;
  for (const ListedFile& file : listed->files) fact.files.push_back(FoundOf(file, files, describe));
  return fact;
}

// Each file `own` names held (once: one the runs held is the record's), so
// that a copy whose Launcher.exe lists its changed programs still shows
// them as changed.
void HoldEveryListed(const FileListReading& own, RecordedDiscFiles& files) {
  const auto* listed = std::get_if<FileList>(&own);
  if (listed == nullptr) return;
  for (const ListedFile& file : listed->files) {
    try {
      files.Hold(file.name);
    } catch (const LauncherError&) {
      // Recorded: its fact says why.
    }
  }
}

}  // namespace

Preview MakePreview(const DrySystem& system, FolderSource source, bool elevated,
                    const FileListReading& own) {
  Preview preview{};
  preview.folder = system.folder;
  preview.folderSource = source;
  preview.previewBits = static_cast<int>(sizeof(void*) * 8);
  preview.elevated = elevated;
  preview.windows = system.windows;

  RecordedSystem recorded(system);
  preview.branches = RunBranches(recorded.system, elevated);
  // From here on the facts are the record's: what the runs read, as they
  // read it, through the launcher's own reading.
  RecordedReads& reads = recorded.reads;
  reads.Seal();
  Reader reader(system.describe);
  const auto called = [&reader, &reads](ComponentFunction function) {
    return reader.Attempt([&reads, function] { return reads.Call(function); });
  };
  preview.gate = called(ComponentFunction::IsAccessToNTServiceAllowed);
  preview.platformId = called(ComponentFunction::GetPlatformId);
  preview.majorVersion = called(ComponentFunction::GetMajorVersion);
  preview.minorVersion = called(ComponentFunction::GetMinorVersion);
  preview.buildNumber = called(ComponentFunction::GetBuildNumber);
  preview.wow64 = Reader::Plain([&reads] { return reads.RunsUnderWow64(); });
  const Reached<RegistryView> editionView = Reader::Plain([&reads] { return EditionView(reads); });
  for (const auto& [key, name] : kEditionValues) {
    const std::wstring keyPath(key);
    const std::wstring valueName(name);
    preview.registry.push_back({keyPath, valueName, editionView, Reader::Plain([&] {
                                  return GetRegistryText(reads, keyPath, valueName,
                                                         editionView.value_or(RegistryView::Own));
                                })});
  }
  preview.systemRoot =
      Reader::Plain([&reads] { return reads.ReadEnvironmentVariable(L"systemroot"); });
  preview.sysWow64Path = Reader::Plain([&reads] { return SysWow64Path(reads); });
  if (preview.sysWow64Path) {
    preview.sysWow64Attributes = reader.Attempt(
        [&reads, &preview] { return reads.ReadFileAttributes(*preview.sysWow64Path); });
  }
  preview.mbModel = Reader::Plain([&reads] {
    return GetRegistryText(reads, std::wstring(kModelKey), std::wstring(kModelValue), kModelView);
  });
  preview.fileList =
      FileListFacts(system.fileList, system.fileListSlot, recorded.files, system.describe);
  // After the launcher's facts, which keep a file no run reached as such.
  HoldEveryListed(own, recorded.files);
  preview.ownFileList = FileListFacts(own, {}, recorded.files, system.describe);

  const auto edition = reader.Attempt([&reads] { return GetWindowsEdition(reads, reads); });
  if (edition) {
    if (const auto* label = std::get_if<EditionLabel>(&*edition)) {
      preview.label = std::wstring(LabelText(*label));
    } else {
      preview.label = std::get<ErrorFact>(*edition);
    }
  }
  // The bits as the bitness test counted them, the same in every branch
  // that reached it.
  for (const Branch& branch : preview.branches) {
    if (const Step* bits = FindStep(branch.steps, StepKind::Bits);
        bits != nullptr && !preview.bits) {
      preview.bits = bits->result;
    }
  }
  const auto* label = edition ? std::get_if<EditionLabel>(&*edition) : nullptr;
  if (label != nullptr && preview.bits) {
    const LaunchPlan plan = ChooseLaunchPlan(*label, *preview.bits == 64);
    preview.plan = PlanFact{std::nullopt, std::nullopt, std::wstring(plan.setupProgram),
                            JoinPath(system.folder, plan.setupProgram)};
    if (plan.tool) {
      preview.plan->tool = std::wstring(*plan.tool);
      preview.plan->toolPath = JoinPath(system.folder, *plan.tool);
    }
  }
  return preview;
}

}  // namespace launcher::preview
