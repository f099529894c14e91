// A benchmark, not a test: our SHA-256 over a file in 1 MiB reads, as the
// launcher's worker reads a disc file; prints the digest and the time the
// reading and hashing took (scripts/bench-sha256.sh).
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/Sha256.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sha256_bench FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> buffer(1024 * 1024);
  launcher::Sha256 hash;
  for (;;) {
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
    if (read == 0) break;
    hash.Update(std::span(buffer).first(read));
  }
  std::fclose(file);
  const launcher::Sha256Digest digest = hash.Finish();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  for (const std::uint8_t byte : digest) std::printf("%02x", byte);
  std::printf(" %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  return 0;
}
