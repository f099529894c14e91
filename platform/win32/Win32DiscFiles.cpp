#include "platform/win32/Win32DiscFiles.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/LauncherError.h"
#include "platform/Sha256.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {
namespace {

// Large sequential reads: few requests for a CD drive's seeks, little
// between the reads for a tool the launcher started, reading the same drive.
constexpr DWORD kReadBytes = 1024 * 1024;

class Win32HeldFile final : public HeldFile {
 public:
  Win32HeldFile(std::string name, UniqueKernelHandle file, std::uint64_t size)
      : name_(std::move(name)), file_(std::move(file)), size_(size) {}

  std::uint64_t Size() const override { return size_; }

  // Through the held handle itself, so the bytes hashed are those of the
  // file held; from its start, so a second hashing reads it all again.
  std::optional<Sha256Digest> Hash(const std::atomic<bool>& stop) override {
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(file_.Get(), start, nullptr, FILE_BEGIN) == FALSE) Fail();
    std::vector<std::uint8_t> buffer(kReadBytes);
    Sha256 hash;
    for (;;) {
      if (stop) return std::nullopt;
      DWORD read = 0;
      if (::ReadFile(file_.Get(), buffer.data(), kReadBytes, &read, nullptr) == FALSE) Fail();
      if (read == 0) return hash.Finish();
      hash.Update(std::span(buffer).first(read));
    }
  }

 private:
  [[noreturn]] void Fail() const {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, name_ + " could not be checked", name_);
  }

  std::string name_;
  UniqueKernelHandle file_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<HeldFile> Win32DiscFiles::Hold(std::wstring_view name) {
  const std::wstring path = folder_.Join(name);
  // Others may read it, as the loader and CreateProcess do, but not write,
  // rename or delete it.
  const HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const DWORD openError = ::GetLastError();
  const std::string narrow = ToUtf8(name);
  if (opened == INVALID_HANDLE_VALUE) {
    throw LauncherError(openError, narrow + " could not be opened", narrow);
  }
  UniqueKernelHandle file(opened);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.Get(), &size) == FALSE) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, narrow + " could not be opened", narrow);
  }
  return std::make_unique<Win32HeldFile>(narrow, std::move(file),
                                         static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace launcher::win32
