// The reads LauncherPreview's runs make, each made once: the first run of
// the sequence reads the real system through RecordedReads (and programs'
// files and the driver's lookups through the two recorders beside it), which
// writes every answer down, the error a read raised included; every later
// run is answered from that record, so the disc's code (the gate, each of
// Ostrel.dll's functions) runs as often as in the launcher: once. A read no
// run made before is made then, once, and recorded too. Sealed, the record
// only answers: what no run reached raises NotReached, so the report shows
// the reads as the runs made them and never reads apart.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/HeldFile.h"
#include "platform/Platform.h"
#include "preview/DryRunPlatform.h"

namespace launcher::preview {

// A read the record can't answer once sealed.
class NotReached : public std::runtime_error {
 public:
  NotReached() : std::runtime_error("not reached by the run") {}
};

// One kind of read: its answers by what was read. A kind added later (a
// file's digest, say) is one more book.
template <typename Key, typename Value>
class ReadBook {
 public:
  using Answer = std::variant<Value, LauncherError>;

  // The recorded answer, replayed (a recorded error raised again); else
  // `read`'s, recorded, unless `sealed`. Errors that are no LauncherError
  // (out of memory) say nothing of the system and are not recorded.
  template <typename Read>
  Value Once(const Key& key, bool sealed, Read read) {
    const auto found = answers_.find(key);
    if (found == answers_.end()) {
      if (sealed) throw NotReached();
      try {
        return std::get<Value>(answers_.emplace(key, Answer(read())).first->second);
      } catch (const LauncherError& error) {
        answers_.emplace(key, Answer(error));
        throw;
      }
    }
    if (const auto* error = std::get_if<LauncherError>(&found->second)) throw *error;
    return std::get<Value>(found->second);
  }

  const Answer* Find(const Key& key) const {
    const auto found = answers_.find(key);
    return found != answers_.end() ? &found->second : nullptr;
  }

 private:
  std::map<Key, Answer> answers_;
};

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

// Each program's file, read once for its judgement.
class RecordedPrograms final : public ProgramFiles {
 public:
  explicit RecordedPrograms(ProgramFiles& live) noexcept : live_(live) {}
  ProgramFile Read(const std::wstring& path) override {
    return files_.Once(path, false, [this, &path] { return live_.Read(path); });
  }

 private:
  ProgramFiles& live_;
  ReadBook<std::wstring, ProgramFile> files_;
};

// Each function's lookup once, the error it raised replayed.
class RecordedLookup final : public ComponentLookup {
 public:
  explicit RecordedLookup(ComponentLookup& live) noexcept : live_(live) {}
  void Find(ComponentFunction function) override {
    lookups_.Once(function, false, [this, function] {
      live_.Find(function);
      return true;
    });
  }

 private:
  ComponentLookup& live_;
  ReadBook<ComponentFunction, bool> lookups_;
};

// A listed file as holding it found it: its size and its digest, or the
// error hashing it raised. (The error holding it raised is the book's.)
struct HoldAnswer {
  std::uint64_t size = 0;
  std::variant<Sha256Digest, LauncherError> sha256;
};

// Each listed file of the disc held and hashed once, at its first hold: the
// launcher's check in every later run holds the record, whose hashing takes
// no time, so the waits the check hashes in stay as long as the launcher's.
class RecordedDiscFiles final : public DiscFiles {
 public:
  explicit RecordedDiscFiles(DiscFiles& live) noexcept : live_(live) {}
  std::unique_ptr<HeldFile> Hold(std::wstring_view name) override;

  // What holding `name` found; none when no run held it.
  const ReadBook<std::wstring, HoldAnswer>::Answer* Held(std::wstring_view name) const {
    return holds_.Find(std::wstring(name));
  }

 private:
  DiscFiles& live_;
  ReadBook<std::wstring, HoldAnswer> holds_;
};

}  // namespace launcher::preview

namespace launcher::preview {

// A system whose reads are recorded once: the runs of a prediction take
// `system`. Not movable: `system` refers to its own recorders.
struct RecordedSystem {
  explicit RecordedSystem(const DrySystem& live)
      : reads(live.reads, live.calls),
        programs(live.programs),
        lookup(live.lookup),
        files(live.files),
        system{reads,        reads,       lookup,        programs, files,
               live.windows, live.folder, live.describe, live.list} {}
  RecordedSystem(const RecordedSystem&) = delete;
  RecordedSystem& operator=(const RecordedSystem&) = delete;

  RecordedReads reads;
  RecordedPrograms programs;
  RecordedLookup lookup;
  RecordedDiscFiles files;
  DrySystem system;
};

}  // namespace launcher::preview
