// The disc folder's files held for the launcher's file list, each with the path
// to it from the volume's root (platform/HeldPath.h): the file opened with
// FILE_SHARE_READ only, so no one can write, rename or delete one while it
// is held, and no folder on the way a link or renamed meanwhile; hashed with
// our own SHA-256 through the held handle.
#pragma once

#include "platform/HeldFile.h"
#include "platform/win32/DiscFolder.h"

namespace launcher::win32 {

class Win32DiscFiles final : public DiscFiles {
 public:
  // `folder` must outlive this.
  explicit Win32DiscFiles(const DiscFolder& folder) noexcept : folder_(folder) {}

  std::unique_ptr<HeldFile> Hold(std::wstring_view name) override;

 private:
  const DiscFolder& folder_;
};

}  // namespace launcher::win32
