/*
 * Locates the PE signature, then walks the section table or reads the machine field; both go
 * through CoffAt before they read a header field.
 */
#include "preview/PeImage.h"

#include <algorithm>

namespace launcher {
namespace {

constexpr std::size_t kCoffHeaderSize = 20;

// The field must be at least as long as `name`. Its rest must be zeros: .rsrc matches only with
// three zeros after it, and eight characters fill the field.
bool NameIs(std::span<const std::uint8_t> field, std::string_view name) {
  return std::equal(name.begin(), name.end(), field.begin()) &&
         std::all_of(field.begin() + static_cast<std::ptrdiff_t>(name.size()), field.end(),
                     [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<std::size_t> PeBytes::CoffAt() const {
  if (!IsMz()) return std::nullopt;
  const std::size_t pe = NewHeader();
  // These 24 bytes also cover the fields read later at 4, 6 and 20 without another check.
  if (!Has(pe, 4 + kCoffHeaderSize) || Dword(pe) != kPeSignature) return std::nullopt;
  return pe;
}

std::optional<SectionBytes> FindSection(std::span<const std::uint8_t> image,
                                        std::string_view name) {
  const PeBytes bytes(image);
  const auto pe = bytes.CoffAt();
  if (name.size() > kSectionNameSize || !pe) return std::nullopt;
  const std::size_t table = bytes.SectionTableAt(*pe);
  const std::size_t count = bytes.SectionCount(*pe);
  // Has() comes first, or the subtraction could wrap. With 100 bytes left, 100 / 40 is two whole
  // headers, so a count of three gives none.
  if (!bytes.Has(table, 0) || (image.size() - table) / kSectionSize < count) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = table + i * kSectionSize;
    if (NameIs(image.subspan(at, kSectionNameSize), name)) {
      return SectionBytes{bytes.Dword(at + kRawAt), bytes.Dword(at + kRawSizeAt)};
    }
  }
  return std::nullopt;
}

std::optional<std::uint16_t> ImageMachineField(std::span<const std::uint8_t> image) {
  const PeBytes bytes(image);
  const auto pe = bytes.CoffAt();
  if (!pe) return std::nullopt;
  return bytes.Word(*pe + kMachineAt);
}

}  // namespace launcher
