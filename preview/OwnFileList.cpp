#include "preview/OwnFileList.h"

#include <stdexcept>
#include <utility>

#include "launcher/FileListCheck.h"
#include "platform/HashingWorker.h"
#include "platform/LauncherError.h"
#include "preview/HashingOnWait.h"
#include "preview/Utf8.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

// A held file that only lends the one KeptFiles keeps.
class LentFile final : public HeldFile {
 public:
  explicit LentFile(std::shared_ptr<HeldFile> file) : file_(std::move(file)) {}
  std::uint64_t Size() const override { return file_->Size(); }
  std::optional<Sha256Digest> Hash(const std::atomic<bool>& stop) override {
    return file_->Hash(stop);
  }
  EntryFacts FactsWhenHeld() const override { return file_->FactsWhenHeld(); }
  EntryFacts Facts() const override { return file_->Facts(); }
  std::wstring KernelName() const override { return file_->KernelName(); }
  EntryIdentity Identity() const override { return file_->Identity(); }

 private:
  std::shared_ptr<HeldFile> file_;
};

// Libraries left alone: the check holds and hashes each one before its
// first call, which then loads nothing. Nothing starts here.
class LibrariesUntouched final : public PlatformActions {
 public:
  std::int32_t Call(ComponentFunction /*function*/) override { return 0; }
  void ExpectStarts(std::optional<std::wstring_view> /*tool*/,
                    std::wstring_view /*setupProgram*/) override {}
  std::uint32_t StartProgram(std::wstring_view /*commandLine*/, ShowMode /*mode*/) override {
    throw std::logic_error("the check of the preview's own file list starts nothing");
  }
  SuspendedProcess StartSuspended(std::wstring_view commandLine, ShowMode mode) override {
    StartProgram(commandLine, mode);
    return SuspendedProcess(nullptr);
  }
  void ShowFatalError(const LauncherError& /*error*/) override {}
};

}  // namespace

std::unique_ptr<HeldFile> KeptFiles::Hold(std::wstring_view name) {
  kept_.push_back(files_.Hold(name));
  return std::make_unique<LentFile>(kept_.back());
}

std::optional<std::string> CheckOwnLibraries(const FileListReading& own, KeptFiles& files) {
  if (std::holds_alternative<NoFileList>(own)) return std::nullopt;
  if (std::holds_alternative<DamagedFileList>(own)) {
    return "this LauncherPreview's own file list is damaged: it loads nothing.";
  }
  LibrariesUntouched untouched;
  // Two small libraries, hashed as each is checked.
  HashingOnWait hashing;
  FileListCheck checked(untouched, files, hashing, own);
  try {
    // The first call into each library checks it.
    checked.Call(ComponentFunction::IsAccessToNTServiceAllowed);
    checked.Call(ComponentFunction::GetPlatformId);
  } catch (const LauncherError& error) {
    return ByOwnFileList(error.Description(), error.Number()) + ": it loads neither " +
           ToUtf8(kWinIoLibrary) + " nor " + ToUtf8(kOstrelLibrary) + ".";
  }
  return std::nullopt;
}

}  // namespace launcher::preview
