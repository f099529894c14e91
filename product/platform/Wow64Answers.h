// Whether a process runs under WOW64, from what this Windows can answer.
// IsWow64Process2 (Windows 10 1511 on) names the process's machine, and
// IsWow64Process (XP SP2 on) only says yes or no; Windows 2000 and the first
// XP have neither, and there is no WOW64 on them.
#pragma once

#include <cstdint>
#include <optional>

namespace launcher {

// Each none where the function isn't exported or failed.
struct Wow64Answers {
  // IsWow64Process2's process machine: 0 (IMAGE_FILE_MACHINE_UNKNOWN) for a
  // process that isn't under WOW64.
  std::optional<std::uint16_t> processMachine;
  std::optional<bool> isWow64Process;
};

constexpr bool UnderWow64(const Wow64Answers& answers) {
  if (answers.processMachine) return *answers.processMachine != 0;
  return answers.isWow64Process.value_or(false);
}

}  // namespace launcher
