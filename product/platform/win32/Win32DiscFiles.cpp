#include "platform/win32/Win32DiscFiles.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/HeldPath.h"
#include "platform/LauncherError.h"
#include "platform/Sha256.h"
#include "platform/win32/KernelNames.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FolderTree.h"

namespace launcher::win32 {
namespace {

// Large sequential reads: few requests for a CD drive's seeks, little
// between the reads for a tool the launcher started, reading the same drive.
constexpr DWORD kReadBytes = 1024 * 1024;

class Win32HeldFile final : public HeldFile {
 public:
  Win32HeldFile(std::string name, HeldPath path, std::uint64_t size)
      : name_(std::move(name)), path_(std::move(path)), size_(size) {}

  std::uint64_t Size() const override { return size_; }

  // Through the held handle itself, so the bytes hashed are those of the
  // file held; from its start, so a second hashing reads it all again.
  std::optional<Sha256Digest> Hash(const std::atomic<bool>& stop) override {
    const HANDLE file = Handle();
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == FALSE) Fail();
    std::vector<std::uint8_t> buffer(kReadBytes);
    Sha256 hash;
    for (;;) {
      if (stop) return std::nullopt;
      DWORD read = 0;
      if (::ReadFile(file, buffer.data(), kReadBytes, &read, nullptr) == FALSE) Fail();
      if (read == 0) return hash.Finish();
      hash.Update(std::span(buffer).first(read));
    }
  }

  EntryFacts FactsWhenHeld() const override { return path_.fileFacts; }
  EntryFacts Facts() const override { return path_.file->Facts(); }
  std::wstring KernelName() const override { return FileKernelName(Handle()); }
  EntryIdentity Identity() const override { return path_.file->Identity(); }

 private:
  HANDLE Handle() const noexcept { return Win32FolderTree::HandleOf(*path_.file); }

  [[noreturn]] void Fail() const {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, name_ + " could not be checked", name_);
  }

  std::string name_;
  // The file with the path to it, so no folder on it is renamed meanwhile.
  HeldPath path_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<HeldFile> Win32DiscFiles::Hold(std::wstring_view name) {
  const std::string narrow = ToUtf8(name);
  Win32FolderTree tree;
  HeldPath path = HoldPath(tree, folder_.Path(), name, narrow);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(Win32FolderTree::HandleOf(*path.file), &size) == FALSE) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, narrow + " could not be opened", narrow);
  }
  return std::make_unique<Win32HeldFile>(narrow, std::move(path),
                                         static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace launcher::win32
