// A Platform that hands every call to another one: the base of a platform
// that changes only a few calls of the one it wraps (the launcher's check of
// its listed files, say), which then overrides just those.
#pragma once

#include "platform/Platform.h"

namespace launcher {

class ForwardingPlatform : public Platform {
 public:
  // `inner` must outlive this.
  explicit ForwardingPlatform(Platform& inner) noexcept : inner_(inner) {}
  // Wrapping another forwarding platform would pick these over the
  // constructor above and silently skip it: say `static_cast<Platform&>`.
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;

  RegistryStatus OpenKey(std::uint32_t root, const std::string& keyPath, std::uint32_t access,
                         RegistryKey& key) override {
    return inner_.OpenKey(root, keyPath, access, key);
  }
  RegistryStatus QueryValue(RegistryKey key, const std::string& valueName, std::uint32_t& type,
                            std::span<std::uint8_t> data, std::uint32_t& size) override {
    return inner_.QueryValue(key, valueName, type, data, size);
  }
  void CloseKey(RegistryKey key) override { inner_.CloseKey(key); }
  bool RunsUnderWow64() override { return inner_.RunsUnderWow64(); }
  std::string ToAnsi(std::wstring_view text) override { return inner_.ToAnsi(text); }
  std::wstring FromAnsi(std::span<const std::uint8_t> bytes) override {
    return inner_.FromAnsi(bytes);
  }
  std::int32_t IsAccessToNTServiceAllowed() override { return inner_.IsAccessToNTServiceAllowed(); }
  std::int32_t InitializeWinIo() override { return inner_.InitializeWinIo(); }
  std::int32_t GetSMBiosInfo() override { return inner_.GetSMBiosInfo(); }
  std::int32_t ShutdownWinIo() override { return inner_.ShutdownWinIo(); }
  std::int32_t GetPlatformId() override { return inner_.GetPlatformId(); }
  std::int32_t GetMajorVersion() override { return inner_.GetMajorVersion(); }
  std::int32_t GetMinorVersion() override { return inner_.GetMinorVersion(); }
  std::int32_t GetBuildNumber() override { return inner_.GetBuildNumber(); }
  std::wstring ReadEnvironmentVariable(std::wstring_view name) override {
    return inner_.ReadEnvironmentVariable(name);
  }
  std::uint32_t ReadFileAttributes(const std::wstring& path) override {
    return inner_.ReadFileAttributes(path);
  }
  void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
  void ExpectStarts(std::optional<std::wstring_view> tool,
                    std::wstring_view setupProgram) override {
    inner_.ExpectStarts(tool, setupProgram);
  }
  std::uint32_t StartProgram(std::wstring_view commandLine, ShowMode mode) override {
    return inner_.StartProgram(commandLine, mode);
  }
  void ShowFatalError(const LauncherError& error) override { inner_.ShowFatalError(error); }

 protected:
  Platform& Inner() noexcept { return inner_; }

 private:
  Platform& inner_;
};

}  // namespace launcher
