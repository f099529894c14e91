// SHA-256 (FIPS 180-4) of our own, in portable C++: the launcher needs no
// hash provider of Windows (none before XP SP3, and one loaded by name
// after), and every process hashes with the same code. Held to NIST's
// examples by tests/Sha256Test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Sha256Digest.h"

namespace launcher {

class Sha256 {
 public:
  Sha256() noexcept;

  void Update(std::span<const std::uint8_t> bytes) noexcept;
  // The digest of everything updated with; this is spent afterwards.
  Sha256Digest Finish() noexcept;

 private:
  void Compress(const std::uint8_t* block) noexcept;

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t blockUsed_ = 0;
  std::uint64_t length_ = 0;  // bytes
};

}  // namespace launcher
