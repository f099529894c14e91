// The launcher's check of the disc's list in a dry run: its own ListedFiles
// over the dry-run platform, so no rule of the check is written twice, and
// each error the check raises (a file that differs, one that can't be held,
// a damaged list) written into the timeline where the run meets it, as the
// dry-run platform writes down its own.
#pragma once

#include "launcher/ListedFiles.h"
#include "platform/ForwardingPlatform.h"
#include "preview/DryRunPlatform.h"

namespace launcher::preview {

class CheckedDryRun final : public ForwardingPlatform {
 public:
  // `checked` is the launcher's check over `dry`; both must outlive this.
  CheckedDryRun(DryRunPlatform& dry, ListedFiles& checked) noexcept
      : ForwardingPlatform(static_cast<Platform&>(checked)), dry_(dry) {}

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
  DryRunPlatform& dry_;
};

}  // namespace launcher::preview
