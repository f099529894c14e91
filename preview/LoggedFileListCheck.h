// The launcher's check of the file list in a dry run, logged: its own
// FileListCheck over the dry run's Actions, so no rule of the check is
// written twice, and each error the check raises (a file that differs, one
// that can't be held, a damaged file list) written into the run's log where
// the run meets it, beside the dry-run platform's own steps.
#pragma once

#include "launcher/FileListCheck.h"
#include "platform/Platform.h"
#include "preview/StepLog.h"

namespace launcher::preview {

class LoggedFileListCheck final : public Actions {
 public:
  // `checked` is the launcher's check over the dry run that writes into
  // `log`; both must outlive this.
  LoggedFileListCheck(FileListCheck& checked, StepLog& log) noexcept
      : checked_(checked), log_(log) {}

  std::int32_t Call(ComponentFunction function) override;
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override;
  // Passed on: neither is a step of the timeline.
  void ExpectStarts(std::optional<std::wstring_view> tool,
                    std::wstring_view setupProgram) override {
    checked_.ExpectStarts(tool, setupProgram);
  }
  void ShowFatalError(const LauncherError& error) override { checked_.ShowFatalError(error); }

 private:
  FileListCheck& checked_;
  StepLog& log_;
};

}  // namespace launcher::preview
