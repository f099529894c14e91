// The system a prediction's runs take: the live one behind recorders, so
// each read is made once (preview/ReadBook.h): the registry, environment,
// attributes and component calls (RecordedReads), each program's file, each
// component function's lookup, and each listed file's hold.
#pragma once

#include <string>

#include "preview/DryRunPlatform.h"
#include "preview/ReadBook.h"
#include "preview/RecordedDiscFiles.h"
#include "preview/RecordedReads.h"

namespace launcher::preview {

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

// A system whose reads are recorded once: the runs of a prediction take
// `system`. Not movable: `system` refers to its own recorders.
struct RecordedSystem {
  explicit RecordedSystem(const DrySystem& live)
      : reads(live.reads, live.calls),
        programs(live.programs),
        lookup(live.lookup),
        files(live.files),
        system{reads,        reads,       lookup,        programs,      files,
               live.windows, live.folder, live.describe, live.fileList, live.fileListSlot} {}
  RecordedSystem(const RecordedSystem&) = delete;
  RecordedSystem& operator=(const RecordedSystem&) = delete;

  RecordedReads reads;
  RecordedPrograms programs;
  RecordedLookup lookup;
  RecordedDiscFiles files;
  DrySystem system;
};

}  // namespace launcher::preview
