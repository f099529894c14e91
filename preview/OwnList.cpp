#include "preview/OwnList.h"

#include <utility>

#include "launcher/ListedFiles.h"
#include "platform/ForwardingPlatform.h"
#include "platform/HashingWorker.h"
#include "platform/LauncherError.h"
#include "preview/HashingOnWait.h"
#include "preview/Utf8.h"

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

 private:
  // Shared with kept_, so dropping the loan does not end the hold.
  std::shared_ptr<HeldFile> file_;
};

// The system with its libraries left alone: the check holds and hashes each
// one before its first call, which then loads nothing.
class LibrariesUntouched final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // The number does not matter: CheckOwnLibraries makes the call for its check and drops the
  // answer.
  std::int32_t IsAccessToNTServiceAllowed() override { return 0; }
  std::int32_t GetPlatformId() override { return 0; }
};

}  // namespace

std::unique_ptr<HeldFile> KeptFiles::Hold(std::wstring_view name) {
  // If Hold throws, nothing is added and the error goes on to the check.
  kept_.push_back(files_.Hold(name));
  return std::make_unique<LentFile>(kept_.back());
}

std::optional<std::string> CheckOwnLibraries(const FileListReading& own, Platform& system,
                                             KeptFiles& files) {
  if (std::holds_alternative<NoFileList>(own)) return std::nullopt;
  if (std::holds_alternative<DamagedFileList>(own)) {
    return "this LauncherPreview's own list of the disc's files is damaged: it loads nothing.";
  }
  LibrariesUntouched untouched(system);
  // Two small libraries, hashed as each is checked.
  HashingOnWait hashing;
  ListedFiles checked(untouched, files, hashing, own);
  try {
    checked.IsAccessToNTServiceAllowed();
    checked.GetPlatformId();
  } catch (const LauncherError& error) {
    return error.Description() + " (Windows error " + std::to_string(error.Number()) +
           ", by this LauncherPreview's own list): it loads neither " + ToUtf8(kWinIoLibrary) +
           " nor " + ToUtf8(kOstrelLibrary) + ".";
  }
  return std::nullopt;
}

}  // namespace launcher::preview
