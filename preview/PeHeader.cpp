/*
 * Finds the PE header by following the offset stored in the DOS header, checking the image's size
 * before the bytes behind it are read.
 */
#include "preview/PeHeader.h"

namespace launcher::preview {
namespace {

constexpr std::size_t kNewHeaderOffsetAt = 0x3C;
constexpr std::uint32_t kPeSignature = 0x00004550;

}  // namespace

std::uint32_t LittleEndian(std::span<const std::uint8_t> image, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | image[at + i];
  return value;
}

std::optional<std::size_t> PeHeaderAt(std::span<const std::uint8_t> image) {
  if (image.size() < kNewHeaderOffsetAt + 4 || image[0] != 'M' || image[1] != 'Z') {
    return std::nullopt;
  }
  const std::size_t pe = LittleEndian(image, kNewHeaderOffsetAt, 4);
  // Subtracting after the first test cannot wrap, whereas pe + 4 could where size_t has 32 bits.
  if (pe > image.size() || image.size() - pe < 4 || LittleEndian(image, pe, 4) != kPeSignature) {
    return std::nullopt;
  }
  return pe;
}

}  // namespace launcher::preview
