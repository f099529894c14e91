#include "platform/win32/Win32DiscFiles.h"

#include <windows.h>
// Needs windows.h first.
#include <wincrypt.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/LauncherError.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {
namespace {

// Small enough that a slice ends close to its budget, large enough that
// reads cost little.
constexpr DWORD kReadBytes = 256 * 1024;
// CALG_SHA_256, which the headers show only to builds for XP SP3 and later;
// the call itself is there from XP SP3 on, and fails cleanly before.
constexpr ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;

// CryptoAPI's handles are numbers, not pointers, so they get owners of their
// own; each releases on destruction and keeps the thread's last error.
class CryptProvider {
 public:
  CryptProvider() = default;
  CryptProvider(const CryptProvider&) = delete;
  CryptProvider& operator=(const CryptProvider&) = delete;
  ~CryptProvider() {
    if (handle_ != 0) {
      const DWORD lastError = ::GetLastError();
      ::CryptReleaseContext(handle_, 0);
      ::SetLastError(lastError);
    }
  }
  HCRYPTPROV* Receive() noexcept { return &handle_; }
  HCRYPTPROV Get() const noexcept { return handle_; }

 private:
  HCRYPTPROV handle_ = 0;
};

class CryptHash {
 public:
  CryptHash() = default;
  CryptHash(const CryptHash&) = delete;
  CryptHash& operator=(const CryptHash&) = delete;
  ~CryptHash() {
    if (handle_ != 0) {
      const DWORD lastError = ::GetLastError();
      ::CryptDestroyHash(handle_);
      ::SetLastError(lastError);
    }
  }
  HCRYPTHASH* Receive() noexcept { return &handle_; }
  HCRYPTHASH Get() const noexcept { return handle_; }

 private:
  HCRYPTHASH handle_ = 0;
};

class Win32HeldFile final : public HeldFile {
 public:
  Win32HeldFile(std::string name, UniqueKernelHandle file, std::uint64_t size)
      : name_(std::move(name)), file_(std::move(file)), size_(size), buffer_(kReadBytes) {
    // The hash is the provider's: the provider is declared first, so
    // released last.
    if (::CryptAcquireContextW(provider_.Receive(), nullptr, nullptr, PROV_RSA_AES,
                               CRYPT_VERIFYCONTEXT) == FALSE ||
        ::CryptCreateHash(provider_.Get(), kSha256, 0, 0, hash_.Receive()) == FALSE) {
      Fail();
    }
  }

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
  void HashNextRead() {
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
  UniqueKernelHandle file_;
  std::uint64_t size_;
  std::vector<BYTE> buffer_;
  CryptProvider provider_;
  CryptHash hash_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<HeldFile> Win32DiscFiles::Hold(std::wstring_view name) {
  const std::wstring path = folder_.Join(name);
  // Others may read it, as the loader and CreateProcess do, but not write,
  // rename or delete it.
  UniqueKernelHandle file;
  const HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  const std::string narrow = ToUtf8(name);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, narrow + " could not be opened", narrow);
  }
  file = UniqueKernelHandle(opened);
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.Get(), &size) == FALSE) {
    const DWORD error = ::GetLastError();
    throw LauncherError(error, narrow + " could not be opened", narrow);
  }
  return std::make_unique<Win32HeldFile>(narrow, std::move(file),
                                         static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace launcher::win32
