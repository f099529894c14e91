// The launcher's check of the disc's list in a dry run: its own ListedFiles
// over the dry-run platform, so no rule of the check is written twice, and
// each error the check raises (a file that differs, one that can't be held,
// a damaged list) written into the run's log where the run meets it, beside
// the dry-run platform's own steps.
#pragma once

#include "launcher/ListedFiles.h"
#include "platform/ForwardingPlatform.h"
#include "preview/StepLog.h"

namespace launcher::preview {

class CheckedDryRun final : public ForwardingPlatform {
 public:
  // `checked` is the launcher's check over the dry run that writes into
  // `log`; both must outlive this.
  CheckedDryRun(ListedFiles& checked, StepLog& log) noexcept
      : ForwardingPlatform(static_cast<Platform&>(checked)), log_(log) {}

  std::int32_t IsAccessToNTServiceAllowed() override;
  std::int32_t InitializeWinIo() override;
  std::int32_t GetSMBiosInfo() override;
  std::int32_t ShutdownWinIo() override;
  std::int32_t GetPlatformId() override;
  std::int32_t GetMajorVersion() override;
  std::int32_t GetMinorVersion() override;
  std::int32_t GetBuildNumber() override;
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;

 private:
  StepLog& log_;
};

}  // namespace launcher::preview
