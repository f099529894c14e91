// The record the preview's runs read through: each read made once, its
// answer (the error it raised included) written down and replayed to every
// later run. Sealed, the record only answers: what no run reached raises
// NotReached, so the report shows the reads as the runs made them and never
// reads apart.
#pragma once

#include <map>
#include <stdexcept>
#include <variant>

#include "platform/LauncherError.h"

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

}  // namespace launcher::preview
