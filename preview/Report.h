// LauncherPreview's answer, the one model its text, JSON and HTML show:
// what Launcher.exe would do on this PC. Its timelines are the launcher's
// own run sequence on the dry-run platform (preview/BranchRuns.h); beside
// them stand the inputs the runs read, as they read them
// (preview/RecordedSystem.h, gathered by preview/Facts.h), so a QA or support
// engineer can see why. An input no run reached is none: not reached, never
// read apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "inspect/RegistryText.h"
#include "platform/Sha256Digest.h"
#include "preview/BranchRuns.h"
#include "preview/FolderChoice.h"
#include "preview/ProgramJudgement.h"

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

// A fact the runs read; none when no run reached its read.
template <typename T>
using Reached = std::optional<T>;

// A registry value below HKEY_LOCAL_MACHINE, read through GetRegistryText.
struct RegistryFact {
  std::wstring key;
  std::wstring name;
  // The view the runs read it through: none where no run asked for one.
  Reached<RegistryView> view;
  Reached<std::wstring> text;  // untrimmed, a number as its raw bytes

  friend bool operator==(const RegistryFact&, const RegistryFact&) = default;
};

struct PlanFact {
  std::optional<std::wstring> tool;  // none: the driver probe
  std::optional<std::wstring> toolPath;
  std::wstring setup;
  std::wstring setupPath;
};

// What the runs found of a listed file: the file as listed; one that
// differs in size or SHA-256; one that could not be held (the launcher
// takes it as missing), or read to its end; one no run checked.
enum class FileFound { Matches, Differs, Missing, Unreadable, NotReached };

struct ListedFileFact {
  std::wstring path;  // as the file list names it
  std::uint64_t size;
  Sha256Digest sha256;
  FileFound found;
  std::optional<ErrorFact> error;  // Missing, Unreadable: what holding or hashing raised
};

// A file list and the disc's files as held against it: the one the disc's
// Launcher.exe carries, or this LauncherPreview's own.
struct FileListFact {
  std::optional<std::string> damaged;  // why the launcher refuses it
  std::vector<ListedFileFact> files;   // none when damaged
};

struct Preview {
  std::wstring folder;  // with its trailing separator
  FolderSource folderSource;
  int previewBits;  // this program's own, so the registry view it reads
  bool elevated;
  ThisWindows windows;  // as the judgement of each program's file takes it
  // IsAccessToNTServiceAllowed's raw result here, as this user's.
  Reached<ReadResult<std::int32_t>> gate;
  Reached<ReadResult<std::int32_t>> platformId;
  Reached<ReadResult<std::int32_t>> majorVersion;
  Reached<ReadResult<std::int32_t>> minorVersion;
  Reached<ReadResult<std::int32_t>> buildNumber;
  // Whether this process runs under WOW64, as the classifier asked it.
  Reached<bool> wow64;
  // Every value the classifier may read, whether it did here or not.
  std::vector<RegistryFact> registry;
  Reached<std::wstring> systemRoot;
  Reached<std::wstring> sysWow64Path;
  Reached<ReadResult<std::uint32_t>> sysWow64Attributes;
  Reached<int> bits;  // as the bitness test counted it
  Reached<ReadResult<std::wstring>> label;
  std::optional<PlanFact> plan;          // none without a label and bits
  Reached<std::wstring> mbModel;         // through this program's own view
  std::optional<FileListFact> fileList;  // none: the launcher carries no file list
  // Every file this preview's own file list names, held against it whether
  // a run reached it or not; none: the preview carries no file list.
  std::optional<FileListFact> ownFileList;
  std::vector<Branch> branches;  // the first is the one a working PC gives
};

}  // namespace launcher::preview
