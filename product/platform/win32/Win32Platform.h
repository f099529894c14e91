// The launcher's Platform on real Windows: the registry, the ANSI code page,
// WOW64, the environment, the file system and the clock. Nothing here
// decides anything; the logic in inspect/ and launcher/ does.
//
// Only Windows XP SP3 APIs are called directly, so the 32-bit build loads
// there; anything newer is looked up at run time.
#pragma once

#include "platform/Platform.h"

namespace launcher::win32 {

class Win32Platform final : public Platform {
 public:
  RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath, std::uint32_t access,
                         RegistryKey& key) override;
  RegistryStatus QueryValue(RegistryKey key, const std::string& valueName, std::uint32_t& type,
                            std::span<std::uint8_t> data, std::uint32_t& size) override;
  void CloseKey(RegistryKey key) override;

  std::string ToAnsi(std::wstring_view text) override;
  std::wstring FromAnsi(std::span<const std::uint8_t> bytes) override;

  bool RunsUnderWow64() override;
  std::wstring ReadEnvironmentVariable(std::wstring_view name) override;
  std::uint32_t ReadFileAttributes(const std::wstring& path) override;
  void Sleep(std::uint32_t milliseconds) override;
};

}  // namespace launcher::win32
