// The launcher's list of the disc's files, enforced: a Platform that holds
// each file the launcher loads or starts, checks its size and SHA-256
// against the list, and keeps holding it until the load or start has
// returned, so that what was checked is what runs. WinIo.dll and Ostrel.dll
// are checked before the first call of one of their functions, each program
// before its start. The setup program is held from the probe's start and
// hashed inside the probe's waits, which stay as long as they were.
//
// A file that differs from the list raises ERROR_INVALID_IMAGE_HASH; one
// that can't be held raises what its load or start raises for a missing
// file; a damaged list raises ERROR_INVALID_DATA at the first check. Without
// a list every call goes straight through.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/FileList.h"
#include "platform/ForwardingPlatform.h"
#include "platform/HeldFile.h"

namespace launcher {

inline constexpr std::uint32_t kErrorInvalidData = 13;

class ListedFiles final : public ForwardingPlatform {
 public:
  // `system` and `files` must outlive this.
  ListedFiles(Platform& system, DiscFiles& files, const FileListReading& list) noexcept
      : ForwardingPlatform(system), files_(files), list_(list) {}

  std::int32_t IsAccessToNTServiceAllowed() override;
  std::int32_t InitializeWinIo() override;
  std::int32_t GetSMBiosInfo() override;
  std::int32_t ShutdownWinIo() override;
  std::int32_t GetPlatformId() override;
  std::int32_t GetMajorVersion() override;
  std::int32_t GetMinorVersion() override;
  std::int32_t GetBuildNumber() override;
  // Hashes the expected setup program for as much of the wait as it takes,
  // and sleeps the rest.
  void Sleep(std::uint32_t milliseconds) override;
  void ExpectStart(std::wstring_view program) override;
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  void ShowFatalError(const LauncherError& error) override;

 private:
  enum class FileKind { Library, Program };

  // A component library, checked until a call into it has returned.
  struct Library {
    std::wstring_view name;
    bool loaded = false;
  };

  // The setup program held during the probe, or why it couldn't be.
  struct Expected {
    std::wstring name;
    std::unique_ptr<HeldFile> file;
    std::exception_ptr failure;
  };

  template <typename Call>
  std::int32_t CallLibrary(Library& library, Call call);
  // The list; nullptr without one. Throws when it is damaged.
  const FileList* List() const;
  // `name` held and checked against `list`, or what its load or start
  // raises.
  std::unique_ptr<HeldFile> HoldChecked(const FileList& list, std::wstring_view name,
                                        FileKind kind);
  std::unique_ptr<HeldFile> Hold(std::wstring_view name, FileKind kind);
  static void Verify(const FileList& list, std::wstring_view name, HeldFile& file);

  DiscFiles& files_;
  FileListReading list_;
  Library winIo_{kWinIoLibrary};
  Library ostrel_{kOstrelLibrary};
  std::optional<Expected> expected_;
};

}  // namespace launcher
