#include "inspect/RegistryText.h"

#include <algorithm>
#include <array>
#include <span>

namespace launcher {
namespace {

constexpr std::uint32_t kBufferSize = 1024;

// Owns a key from a successful open to its close.
class OpenedKey {
 public:
  OpenedKey(Platform& platform, RegistryKey key) : platform_(platform), key_(key) {}
  ~OpenedKey() { platform_.CloseKey(key_); }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  RegistryKey Get() const { return key_; }

 private:
  Platform& platform_;
  RegistryKey key_;
};

}  // namespace

std::wstring GetRegistryText(Platform& platform, const std::wstring& keyPath,
                             const std::wstring& valueName, RegistryView view, std::uint32_t root) {
  const std::uint32_t access = kKeyRead | static_cast<std::uint32_t>(view);
  RegistryKey rawKey{};
  if (platform.OpenKey(root, platform.ToAnsi(keyPath), access, rawKey) != 0) return {};
  const OpenedKey key(platform, rawKey);

  std::array<std::uint8_t, kBufferSize> buffer;
  buffer.fill(' ');
  std::uint32_t size = kBufferSize;
  std::uint32_t type = 0;
  if (platform.QueryValue(key.Get(), platform.ToAnsi(valueName), type, buffer, size) != 0) {
    return {};
  }
  // The last stored byte is dropped whatever the type: it is the NUL of a
  // text value. Only the stored bytes are converted, so a multi-byte code
  // page can't pull the buffer's filler into the result.
  const std::uint32_t kept = std::min(size, kBufferSize);
  if (kept == 0) return {};
  return platform.FromAnsi(std::span<const std::uint8_t>(buffer.data(), kept - 1));
}

}  // namespace launcher
