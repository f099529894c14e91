#include "platform/win32/Win32DiscFiles.h"

#include <windows.h>
// Needs windows.h first.
#include <wincrypt.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/HeldPath.h"
#include "platform/LauncherError.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32FolderTree.h"

namespace launcher::win32 {
namespace {

// Small enough that a slice ends close to its budget, large enough that
// reads cost little.
constexpr DWORD kReadBytes = 256 * 1024;
// CALG_SHA_256, which the headers show only to builds for XP SP3 and later;
// the call itself is there from XP SP3 on, and fails cleanly before.
constexpr ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;

void ReleaseProvider(HCRYPTPROV provider) { ::CryptReleaseContext(provider, 0); }
void DestroyHash(HCRYPTHASH hash) { ::CryptDestroyHash(hash); }

// CryptoAPI's handles are numbers, not pointers, so UniqueHandle can't own
// them; this does as it does, and keeps the thread's last error too.
template <typename Handle, auto Release>
class UniqueCryptHandle {
 public:
  UniqueCryptHandle() = default;
  UniqueCryptHandle(const UniqueCryptHandle&) = delete;
  UniqueCryptHandle& operator=(const UniqueCryptHandle&) = delete;
  ~UniqueCryptHandle() {
    if (handle_ != 0) {
      const DWORD lastError = ::GetLastError();
      Release(handle_);
      ::SetLastError(lastError);
    }
  }
  // Where a creating call writes the handle.
  Handle* Receive() noexcept { return &handle_; }
  Handle Get() const noexcept { return handle_; }

 private:
  Handle handle_ = 0;
};

using CryptProvider = UniqueCryptHandle<HCRYPTPROV, &ReleaseProvider>;
using CryptHash = UniqueCryptHandle<HCRYPTHASH, &DestroyHash>;

class Win32HeldFile final : public HeldFile {
 public:
  Win32HeldFile(std::string name, UniqueKernelHandle file, std::uint64_t size, HeldFolders folders)
      : name_(std::move(name)),
        folders_(std::move(folders)),
        file_(std::move(file)),
        size_(size),
        buffer_(kReadBytes) {}

  std::uint64_t Size() const override { return size_; }

  std::uint32_t Hash(std::uint32_t milliseconds) override {
    const DWORD start = ::GetTickCount();
    DWORD elapsed = 0;
    while (!finished_ && elapsed < milliseconds) {
      HashNextRead();
      elapsed = ::GetTickCount() - start;  // wraps correctly
    }
    return static_cast<std::uint32_t>(elapsed);
  }

  Sha256Digest Finish() override {
    while (!finished_) HashNextRead();
    Sha256Digest digest{};
    auto length = static_cast<DWORD>(digest.size());
    if (::CryptGetHashParam(hash_.Get(), HP_HASHVAL, digest.data(), &length, 0) == FALSE ||
        length != digest.size()) {
      Fail();
    }
    return digest;
  }

 private:
  // At the first read, so a failure is raised as one of hashing, not of
  // holding the file.
  void BeginHash() {
    if (::CryptAcquireContextW(provider_.Receive(), nullptr, nullptr, PROV_RSA_AES,
                               CRYPT_VERIFYCONTEXT) == FALSE ||
        ::CryptCreateHash(provider_.Get(), kSha256, 0, 0, hash_.Receive()) == FALSE) {
      Fail();
    }
  }

  void HashNextRead() {
    if (hash_.Get() == 0) BeginHash();
    DWORD read = 0;
    if (::ReadFile(file_.Get(), buffer_.data(), kReadBytes, &read, nullptr) == FALSE) Fail();
    if (read == 0) {
      finished_ = true;
      return;
    }
    if (::CryptHashData(hash_.Get(), buffer_.data(), read, 0) == FALSE) Fail();
  }

  [[noreturn]] void Fail() const {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, name_ + " could not be checked", name_);
  }

  std::string name_;
  HeldFolders folders_;  // the path to the file, so no folder on it is renamed meanwhile
  UniqueKernelHandle file_;
  std::uint64_t size_;
  std::vector<BYTE> buffer_;
  CryptProvider provider_;
  CryptHash hash_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<HeldFile> Win32DiscFiles::Hold(std::wstring_view name) {
  const std::string narrow = ToUtf8(name);
  Win32FolderTree tree;
  HeldPath path = HoldPath(tree, folder_.Path(), name, narrow);
  UniqueKernelHandle file = Win32FolderTree::TakeHandle(*path.file);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.Get(), &size) == FALSE) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, narrow + " could not be opened", narrow);
  }
  return std::make_unique<Win32HeldFile>(
      narrow, std::move(file), static_cast<std::uint64_t>(size.QuadPart), std::move(path.folders));
}

}  // namespace launcher::win32
