// The reads LauncherPreview's runs make, each made once: the first run of
// the sequence reads the real system through RecordedReads, which writes
// every answer down, the error a read raised included; every later run is
// answered from that record (preview/ReadBook.h), so the disc's code (the
// gate, each of Ostrel.dll's functions) runs as often as in the launcher:
// once. A read no run made before is made then, once, and recorded too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/Platform.h"
#include "preview/DryRunPlatform.h"
#include "preview/ReadBook.h"

namespace launcher::preview {

// A registry value as one QueryValue answered it.
struct QueryAnswer {
  RegistryStatus status = 0;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;  // the bytes it stored
  std::uint32_t size = 0;
};

// The system's reads, and the calls of the component functions the dry run
// makes (CalledInTheDryRun).
class RecordedReads final : public Platform, public Components {
 public:
  RecordedReads(Platform& live, Components& calls) noexcept : live_(live), liveCalls_(calls) {}

  // From now on only the record answers.
  void Seal() { sealed_ = true; }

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
  // Nothing waits through the reads.
  void Sleep(std::uint32_t milliseconds) override;
  // The driver's functions are never called, only looked up (ComponentLookup).
  std::int32_t Call(ComponentFunction function) override;

 private:
  using KeyName = std::tuple<std::uint32_t, std::string, std::uint32_t>;
  struct Handed {
    KeyName name;
    std::optional<RegistryKey> live;  // opened for real, to be closed
  };
  Handed& HandedKey(RegistryKey key);

  Platform& live_;
  Components& liveCalls_;
  bool sealed_ = false;
  ReadBook<ComponentFunction, std::int32_t> calls_;
  ReadBook<KeyName, RegistryStatus> opens_;
  ReadBook<std::monostate, bool> wow64_;
  ReadBook<std::tuple<KeyName, std::string, std::uint32_t>, QueryAnswer> queries_;
  ReadBook<std::wstring, std::wstring> environment_;
  ReadBook<std::wstring, std::uint32_t> attributes_;
  // Keys handed out, by their number less one: ours, never the live ones.
  std::vector<Handed> handed_;
};

}  // namespace launcher::preview
