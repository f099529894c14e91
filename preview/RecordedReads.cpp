#include "preview/RecordedReads.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace launcher::preview {
namespace {

[[noreturn]] void NeverThroughTheReads(const char* what) {
  throw std::logic_error(std::string(what) + " is never done through the reads");
}

// A listed file held again from the record: hashed already, at no cost.
class RecordedFile final : public HeldFile {
 public:
  explicit RecordedFile(HoldAnswer answer) : answer_(std::move(answer)) {}
  std::uint64_t Size() const override { return answer_.size; }
  std::optional<Sha256Digest> Hash(const std::atomic<bool>& /*stop*/) override {
    if (const auto* error = std::get_if<LauncherError>(&answer_.sha256)) throw *error;
    return std::get<Sha256Digest>(answer_.sha256);
  }

 private:
  HoldAnswer answer_;
};

}  // namespace

std::int32_t RecordedReads::Call(const std::string& function, std::int32_t (Platform::*read)()) {
  return calls_.Once(function, sealed_, [this, read] { return (live_.*read)(); });
}

RecordedReads::Handed& RecordedReads::HandedKey(RegistryKey key) {
  if (key == 0 || key > handed_.size()) throw std::logic_error("a key the record never handed out");
  return handed_[key - 1];
}

RegistryStatus RecordedReads::OpenKey(std::uint32_t root, const std::string& keyPath,
                                      std::uint32_t access, RegistryKey& key) {
  const KeyName name{root, keyPath, access};
  std::optional<RegistryKey> live;
  const RegistryStatus status = opens_.Once(name, sealed_, [&] {
    RegistryKey opened{};
    const RegistryStatus result = live_.OpenKey(root, keyPath, access, opened);
    if (result == 0) live = opened;
    return result;
  });
  if (status != 0) return status;
  handed_.push_back({name, live});
  key = handed_.size();
  return 0;
}

RegistryStatus RecordedReads::QueryValue(RegistryKey key, const std::string& valueName,
                                         std::uint32_t& type, std::span<std::uint8_t> data,
                                         std::uint32_t& size) {
  Handed& handed = HandedKey(key);
  const QueryAnswer answer = queries_.Once({handed.name, valueName, size}, sealed_, [&, this] {
    if (!handed.live) {
      // Opened from the record: a value no run read before needs the key.
      const auto& [root, path, access] = handed.name;
      RegistryKey opened{};
      const RegistryStatus status = live_.OpenKey(root, path, access, opened);
      if (status != 0) return QueryAnswer{status, 0, {}, 0};
      handed.live = opened;
    }
    QueryAnswer read;
    read.size = size;
    read.status = live_.QueryValue(*handed.live, valueName, read.type, data, read.size);
    if (read.status == 0) {
      const auto stored = data.first(std::min<std::size_t>(read.size, data.size()));
      read.data.assign(stored.begin(), stored.end());
    }
    return read;
  });
  type = answer.type;
  size = answer.size;
  std::copy(answer.data.begin(), answer.data.end(), data.begin());
  return answer.status;
}

void RecordedReads::CloseKey(RegistryKey key) {
  Handed& handed = HandedKey(key);
  if (handed.live) live_.CloseKey(*std::exchange(handed.live, std::nullopt));
}

bool RecordedReads::RunsUnderWow64() {
  return wow64_.Once({}, sealed_, [this] { return live_.RunsUnderWow64(); });
}

std::string RecordedReads::ToAnsi(std::wstring_view text) { return live_.ToAnsi(text); }

std::wstring RecordedReads::FromAnsi(std::span<const std::uint8_t> bytes) {
  return live_.FromAnsi(bytes);
}

std::int32_t RecordedReads::IsAccessToNTServiceAllowed() {
  return Call("IsAccessToNTServiceAllowed", &Platform::IsAccessToNTServiceAllowed);
}
std::int32_t RecordedReads::InitializeWinIo() { NeverThroughTheReads("InitializeWinIo"); }
std::int32_t RecordedReads::GetSMBiosInfo() { NeverThroughTheReads("GetSMBiosInfo"); }
std::int32_t RecordedReads::ShutdownWinIo() { NeverThroughTheReads("ShutdownWinIo"); }
std::int32_t RecordedReads::GetPlatformId() {
  return Call("GetPlatformId", &Platform::GetPlatformId);
}
std::int32_t RecordedReads::GetMajorVersion() {
  return Call("GetMajorVersion", &Platform::GetMajorVersion);
}
std::int32_t RecordedReads::GetMinorVersion() {
  return Call("GetMinorVersion", &Platform::GetMinorVersion);
}
std::int32_t RecordedReads::GetBuildNumber() {
  return Call("GetBuildNumber", &Platform::GetBuildNumber);
}

std::wstring RecordedReads::ReadEnvironmentVariable(std::wstring_view name) {
  const std::wstring key(name);
  return environment_.Once(key, sealed_,
                           [this, &key] { return live_.ReadEnvironmentVariable(key); });
}

std::uint32_t RecordedReads::ReadFileAttributes(const std::wstring& path) {
  return attributes_.Once(path, sealed_, [this, &path] { return live_.ReadFileAttributes(path); });
}

std::unique_ptr<HeldFile> RecordedDiscFiles::Hold(std::wstring_view name) {
  const std::wstring key(name);
  return std::make_unique<RecordedFile>(holds_.Once(key, false, [this, &key] {
    const std::unique_ptr<HeldFile> file = live_.Hold(key);
    HoldAnswer answer{file->Size(), Sha256Digest{}};
    try {
      const std::atomic<bool> never{false};
      answer.sha256 = *file->Hash(never);
    } catch (const LauncherError& error) {
      answer.sha256 = error;
    }
    return answer;
  }));
}

void RecordedReads::Sleep(std::uint32_t /*milliseconds*/) { NeverThroughTheReads("Sleep"); }
std::uint32_t RecordedReads::StartProgram(std::wstring_view /*commandLine*/, ShowMode /*mode*/) {
  NeverThroughTheReads("StartProgram");
}
void RecordedReads::ShowFatalError(const LauncherError& /*error*/) {
  NeverThroughTheReads("ShowFatalError");
}

}  // namespace launcher::preview
