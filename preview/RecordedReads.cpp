#include "preview/RecordedReads.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace launcher::preview {
namespace {

[[noreturn]] void NeverThroughTheReads(const std::string& what) {
  throw std::logic_error(what + " is never done through the reads");
}

}  // namespace

RecordedReads::Handed& RecordedReads::HandedKey(RegistryKey key) {
  // Numbers start at 1, so 0 is refused. After three opens, 1 to 3 are valid and name entries 0 to
  // 2.
  if (key == 0 || key > handed_.size()) throw std::logic_error("a key the record never handed out");
  return handed_[key - 1];
}

RegistryStatus RecordedReads::OpenKey(std::uint32_t root, const std::string& keyPath,
                                      std::uint32_t access, RegistryKey& key) {
  const KeyName name{root, keyPath, access};
  std::optional<RegistryKey> live;
  // The lambda runs only when this open is not on record, so on a replay `live` stays empty. A
  // nonzero status is recorded as an ordinary answer, and the caller's `key` is then left
  // untouched.
  const RegistryStatus status = opens_.Once(name, sealed_, [&] {
    RegistryKey opened{};
    const RegistryStatus result = live_.OpenKey(root, keyPath, access, opened);
    if (result == 0) live = opened;
    return result;
  });
  if (status != 0) return status;
  // Opening the same name twice adds two entries, each with its own live key to close. Entries are
  // not removed, so a number keeps its meaning.
  handed_.push_back({name, live});
  key = handed_.size();
  return 0;
}

RegistryStatus RecordedReads::QueryValue(RegistryKey key, const std::string& valueName,
                                         std::uint32_t& type, std::span<std::uint8_t> data,
                                         std::uint32_t& size) {
  Handed& handed = HandedKey(key);
  // Recorded by the room the caller's buffer offers, not the size it names:
  // an answer recorded for more room would not fit a smaller buffer.
  const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(size, data.size()));
  const QueryAnswer answer = queries_.Once({handed.name, valueName, room}, sealed_, [&, this] {
    if (!handed.live) {
      // Opened from the record: a value no run read before needs the key.
      const auto& [root, path, access] = handed.name;
      RegistryKey opened{};
      const RegistryStatus status = live_.OpenKey(root, path, access, opened);
      if (status != 0) return QueryAnswer{status, 0, {}, 0};
      handed.live = opened;
    }
    QueryAnswer read;
    read.size = room;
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
  // Emptying the entry first means a second close of the same number does not reach the live
  // system. A key answered from the record has nothing to close.
  if (handed.live) live_.CloseKey(*std::exchange(handed.live, std::nullopt));
}

bool RecordedReads::RunsUnderWow64() {
  return wow64_.Once({}, sealed_, [this] { return live_.RunsUnderWow64(); });
}

std::string RecordedReads::ToAnsi(std::wstring_view text) { return live_.ToAnsi(text); }

std::wstring RecordedReads::FromAnsi(std::span<const std::uint8_t> bytes) {
  return live_.FromAnsi(bytes);
}

std::int32_t RecordedReads::Call(ComponentFunction function) {
  if (!CalledInTheDryRun(function)) NeverThroughTheReads(std::string(NameOf(function)));
  return calls_.Once(function, sealed_, [this, function] { return liveCalls_.Call(function); });
}

std::wstring RecordedReads::ReadEnvironmentVariable(std::wstring_view name) {
  const std::wstring key(name);
  return environment_.Once(key, sealed_,
                           [this, &key] { return live_.ReadEnvironmentVariable(key); });
}

std::uint32_t RecordedReads::ReadFileAttributes(const std::wstring& path) {
  return attributes_.Once(path, sealed_, [this, &path] { return live_.ReadFileAttributes(path); });
}

void RecordedReads::Sleep(std::uint32_t /*milliseconds*/) { NeverThroughTheReads("Sleep"); }

}  // namespace launcher::preview
