// The path walk's folder tree on Windows (platform/HeldPath.h). The
// volume's root is opened by its name; every entry below it relative to the
// handle of its folder (NtCreateFile with RootDirectory, as openat does), so
// no name is looked up twice and no folder above can be swapped between two
// opens. Entries are opened as themselves (FILE_OPEN_REPARSE_POINT), and
// their attributes and reparse tag read from the handle: through
// GetFileInformationByHandleEx where kernel32 has it (Vista on), through
// NtQueryInformationFile's FileAttributeTagInformation on XP. Both are
// looked up at run time, so the 32-bit build still loads on XP SP3. Cloud
// placeholders are shown to the process as what they are (the walk refuses
// them) before the first root is opened.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/HeldPath.h"
#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

class Win32FolderTree final : public FolderTree {
 public:
  std::unique_ptr<OpenEntry> OpenRoot(const std::wstring& root) override;
  std::unique_ptr<OpenEntry> OpenItself(const OpenEntry& parent, std::wstring_view name,
                                        EntryRole role) override;
  std::unique_ptr<OpenEntry> OpenData(const OpenEntry& parent, std::wstring_view name) override;

  // The handle of an entry this tree opened, still the entry's.
  static HANDLE HandleOf(const OpenEntry& entry) noexcept;
};

// Which file a kernel name (\Device\HarddiskVolume2\Disc\Setup.exe) leads
// to: opened as itself, a link not followed, for its attributes only. Raises
// LauncherError with the Windows error.
EntryIdentity IdentityOfKernelName(std::wstring_view kernelName);

}  // namespace launcher::win32
