// How a program is started so that a DLL planted beside it can't stand in
// for a system DLL: with the image-load policy that prefers System32
// (PROCESS_CREATION_MITIGATION_POLICY_IMAGE_LOAD_PREFER_SYSTEM32_ALWAYS_ON,
// Windows 10 1607 on), and as before wherever Windows refuses the policy.
// Only a refusal of the policy itself starts the program again without it;
// what the start met otherwise (a missing file, no valid program) is the
// start's failure, raised as it always was.
#pragma once

#include <cstdint>

#include "platform/WindowsErrors.h"

namespace launcher {


// One program's start, as the decision sees it; each call returns 0 or the
// Windows error.
class PolicyStarts {
 public:
  virtual ~PolicyStarts() = default;

  // Builds the attribute list that carries the policy: an error where
  // Windows has no such list or refuses the attribute.
  virtual std::uint32_t PreparePolicy() = 0;
  virtual std::uint32_t StartWithPolicy() = 0;
  virtual std::uint32_t StartPlain() = 0;
};

// Windows before the policy (Windows 7 to 10 1511) fails CreateProcess
// with one of these when it meets the policy's bits.
constexpr bool RefusesPolicy(std::uint32_t startError) {
  return startError == kErrorInvalidParameter || startError == kErrorNotSupported;
}

// 0 once the program has started, with the policy where Windows took it;
// else the error of the start that counts.
std::uint32_t StartPreferringSystem32(PolicyStarts& starts);

}  // namespace launcher
