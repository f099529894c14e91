#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Sha256.h"

namespace launcher {
namespace {

std::string Hex(const Sha256Digest& digest) {
  std::string hex;
  for (const std::uint8_t byte : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// `message` hashed in pieces of `piece` bytes (all at once for 0).
std::string DigestOf(const std::string& message, std::size_t piece) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()),
                                            message.size());
  Sha256 hash;
  if (piece == 0) {
    hash.Update(bytes);
  } else {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      hash.Update(bytes.subspan(at, std::min(piece, bytes.size() - at)));
    }
  }
  return Hex(hash.Finish());
}

// FIPS 180-4's examples (NIST's "abc", two-block and one-million-'a'
// messages, and the empty one), then lengths around the padding's edges:
// the length field just fitting (55), not fitting (56), a block exactly
// (64) and a block and the most that still fits (119).
TEST(Sha256, DigestsOfKnownMessages) {
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"one million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"55 a", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 a", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 a", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {"119 a", std::string(119, 'a'),
       "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
  };
  // Whole, and in pieces that end inside, at and across block edges (byte
  // by byte only where that takes no time).
  const std::size_t pieces[] = {0, 1, 3, 63, 64, 65, 1000};
  for (const auto& c : cases) {
    for (const std::size_t piece : pieces) {
      if (piece < 63 && c.message.size() > 1000) continue;
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(DigestOf(c.message, piece), c.digest);
    }
  }
}

}  // namespace
}  // namespace launcher
