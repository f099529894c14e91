// The timeline one dry run writes: each step the launcher would take, at a
// virtual time. The dry-run platform writes its own steps into it; what the
// launcher puts around that platform (its check of the file list) writes
// the errors it raises into the same log, so no layer reaches into another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LauncherError.h"
#include "platform/Platform.h"

namespace launcher::preview {

enum class StepKind { Gate, Label, Bits, Start, Wait, Read, Call, Failed, Resume, Fatal, Exit };

struct Step {
  std::uint64_t ms = 0;
  StepKind kind = StepKind::Exit;
  std::int32_t result = 0;     // Gate, Call; Bits: the bits; Exit: the code
  bool assumed = false;        // Gate: the answer is assumed, not the one read here
  std::int32_t here = 0;       // Gate: the answer read here, for this process
  std::wstring name{};         // Label, Start (the program), Read (the value), Call, Failed (what)
  std::wstring text{};         // Read: the text read; Start: the full path
  std::wstring commandLine{};  // Start
  std::wstring folder{};       // Start: its current folder
  ShowMode mode = ShowMode::Normal;
  std::uint32_t number = 0;   // Failed, Fatal; Wait: its milliseconds
  std::string description{};  // Failed, Fatal: UTF-8, as LauncherError carries it
  std::wstring message{};     // Fatal: the whole message text
};

class StepLog {
 public:
  std::uint64_t Now() const { return now_; }
  void Advance(std::uint32_t milliseconds) { now_ += milliseconds; }
  const std::vector<Step>& Steps() const { return steps_; }

  // Writes `step` at the current time, after the resume a raised error
  // that the run absorbed leads to.
  void Add(Step step);
  // The error `what` raised; the next step shows the run absorbed it.
  void AddFailed(std::wstring_view what, std::uint32_t number, std::string description);
  // The fatal-error message: the run absorbs nothing after it.
  void AddFatal(Step fatal);

  // Work after a raised error: the run absorbed it, and the log says so.
  void GoOn();

  // Runs `action` for `what`; a raised error no one has yet written down is
  // written down, and goes on.
  template <typename Action>
  auto Tracked(std::wstring_view what, Action action) {
    GoOn();
    const std::size_t failures = failures_;
    try {
      return action();
    } catch (const LauncherError& error) {
      if (failures_ == failures) AddFailed(what, error.Number(), error.Description());
      throw;
    } catch (const std::exception& error) {
      if (failures_ == failures) AddFailed(what, 0, error.what());
      throw;
    }
  }

 private:
  std::uint64_t now_ = 0;
  std::vector<Step> steps_;
  bool failedLast_ = false;
  std::size_t failures_ = 0;
};

// The first step of `kind` (and `name`, when given) in `steps`; nullptr
// when there is none.
const Step* FindStep(const std::vector<Step>& steps, StepKind kind, std::wstring_view name = {});

// A component function as a step names it (Call, Failed): by its export.
std::wstring StepName(ComponentFunction function);

}  // namespace launcher::preview
