// The launcher's file list, enforced: Actions over the launcher's own that
// hold each file it loads or starts, check its size and SHA-256 against the
// file list, and keep holding it until the load or start has returned, so
// that what was checked is what runs. The Platform's reads and waits don't
// pass through here.
//
// A file needed next is hashed as it is needed, and a load or start waits
// only for its own file's digest: WinIo.dll and Ostrel.dll are held as the
// launcher starts and hashed at their first call, the tool at its start.
// Only the setup program is hashed ahead, on the platform's worker, while
// the probe waits: queued once the tool's first start has returned (it then
// reads the drive while the tool does, at low priority), or with the driver
// probe once the plan names it. Until then the launcher has one thread. The
// probe's waits are the platform's own. The plan's programs stay held until
// the setup program's start has returned, or the plan fails, or the fatal
// message shows.
//
// Just before each load or start the held file is judged again: a reparse
// point that appeared on it since its hold, or a tag that changed, makes
// it a file that differs. A listed program starts suspended and runs only
// once its image is the held file (platform/SuspendedProcess.h); else it
// is ended before it ran.
//
// A file that differs from the file list raises ERROR_INVALID_IMAGE_HASH;
// one that can't be held raises what its load or start raises for a missing
// file; one whose reading fails raises that error; a damaged file list
// raises ERROR_INVALID_DATA at the first check. Without a file list every
// call goes straight through.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/FileList.h"
#include "platform/HashingWorker.h"
#include "platform/HeldFile.h"
#include "platform/Platform.h"
#include "platform/WindowsErrors.h"

namespace launcher {

class FileListCheck final : public Actions {
 public:
  // Holds WinIo.dll and Ostrel.dll and queues them for hashing. `inner`,
  // `files` and `hashing` must outlive this.
  FileListCheck(PlatformActions& inner, DiscFiles& files, HashingWorker& hashing,
                const FileListReading& list);
  FileListCheck(const FileListCheck&) = delete;
  FileListCheck& operator=(const FileListCheck&) = delete;

  std::int32_t Call(ComponentFunction function) override;
  void ExpectStarts(std::optional<std::wstring_view> tool, std::wstring_view setupProgram) override;
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  void ShowFatalError(const LauncherError& error) override;

 private:
  enum class FileKind { Library, Program };

  // One listed file from its hold to its load or start, or why it couldn't
  // be held.
  struct Check {
    std::wstring name;
    FileKind kind;
    std::unique_ptr<HeldFile> file;
    // After `file`, so hashing ends before the file is let go.
    std::unique_ptr<PendingDigest> digest;
    std::exception_ptr failure;
  };

  // A component library, checked until a call into it has returned.
  struct Library {
    std::optional<Check> check;
    bool loaded = false;
  };

  // The plan's programs, as ExpectStarts named them.
  struct Plan {
    std::optional<Check> tool;
    Check setup;
  };

  // The file list; nullptr without one. Throws when it is damaged.
  const FileList* List() const;
  // `name` held; its failure kept, to be raised where its load or start
  // would raise it.
  Check Hold(std::wstring_view name, FileKind kind);
  // Queued for hashing ahead of its need unless it is, or needs none: not
  // held, not listed or of another size than listed.
  void QueueAhead(Check& check);
  // Raises unless `check`'s file is the listed one and still as held;
  // waits for its digest.
  void Verify(const FileList& list, Check& check);

  PlatformActions& inner_;
  DiscFiles& files_;
  HashingWorker& hashing_;
  FileListReading list_;
  // By ComponentLibrary.
  std::array<Library, kComponentLibraries.size()> libraries_{};
  std::optional<Plan> plan_;
};

}  // namespace launcher
