// The launch plan of every edition label and bitness, as the launcher's own
// run sequence carries it out: each row comes from running RunSequence on
// the fake platform in virtual time, for the label's sample system
// (tests/doubles/SampleSystems.h), once for every way the probe's answers
// can go (preview::kProbeAnswers, whence the preview's branches too). So the
// matrix changes whenever the plans, the probes or their waits do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inspect/EditionLabel.h"
#include "platform/Platform.h"

namespace launcher::plans {

// A program the run starts, in one window mode, and how often a run starts
// it: fewest and most times over the probe's answers.
struct ProgramStarts {
  std::string program;
  ShowMode mode;
  int fewest;
  int most;

  friend bool operator==(const ProgramStarts&, const ProgramStarts&) = default;
};

struct PlanRow {
  EditionLabel label;
  // 64: SysWOW64 is a folder. 32: there is none, so the bitness test fails
  // and spends the resume point, as on a 32-bit Windows.
  int bits;
  // The tool a tool probe starts; none means the driver probe (WinIo.dll).
  std::optional<std::string> tool;
  // In the order a run first starts them.
  std::vector<ProgramStarts> starts;
  std::string setupProgram;
  // Virtual ms from the launcher's start to the setup program's start.
  std::uint64_t bestMs;
  std::uint64_t worstMs;
  // The worst case again when the first start of the setup program fails and
  // the plan runs a second time; none when that failure is fatal instead.
  std::optional<std::uint64_t> worstResumedMs;
};

// Every label in EditionLabel's order, 64-bit before 32-bit. Throws
// std::logic_error if a run does not end at a setup program or the
// classifier names a sample system differently.
std::vector<PlanRow> BuildPlanMatrix();

std::string FormatText(const std::vector<PlanRow>& rows);
// One line: the rows; the probe's waits after each attempt, the launcher's
// own (launcher/ModelProbes.h); and every sample system.
std::string FormatJson(const std::vector<PlanRow>& rows);

}  // namespace launcher::plans
