#include "platform/StartPolicy.h"

namespace launcher {

std::uint32_t StartPreferringSystem32(PolicyStarts& starts) {
  if (starts.PreparePolicy() != 0) return starts.StartPlain();
  const std::uint32_t error = starts.StartWithPolicy();
  return RefusesPolicy(error) ? starts.StartPlain() : error;
}

}  // namespace launcher
