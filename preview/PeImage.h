// The headers of a PE image as far as our readers need them: the DOS
// header's "MZ" and its pointer at 0x3C, "PE\0\0" there, the COFF header,
// the optional header's fields the loader judges, and the section table.
// One reader for the judgement of a program, the machine of the disc's
// Launcher.exe and the section that holds its file list. Pure and bounds-checked:
// every field is read through Has() first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace launcher {

inline constexpr std::size_t kDosHeaderSize = 64;
inline constexpr std::size_t kNewHeaderAt = 0x3C;  // e_lfanew
inline constexpr std::uint32_t kPeSignature = 0x00004550;
// Offsets from the "PE\0\0" signature.
inline constexpr std::size_t kMachineAt = 4;
inline constexpr std::size_t kSectionCountAt = 6;
inline constexpr std::size_t kOptionalSizeAt = 20;
inline constexpr std::size_t kCharacteristicsAt = 22;
inline constexpr std::size_t kOptionalAt = 24;
// Offsets in the optional header, alike for both magics.
inline constexpr std::size_t kOsVersionAt = 40;
inline constexpr std::size_t kSubsystemVersionAt = 48;
inline constexpr std::size_t kHeadersSizeAt = 60;
inline constexpr std::size_t kSubsystemAt = 68;
// A section header: its name, SizeOfRawData and PointerToRawData.
inline constexpr std::size_t kSectionSize = 40;
inline constexpr std::size_t kSectionNameSize = 8;
inline constexpr std::size_t kRawSizeAt = 16;
inline constexpr std::size_t kRawAt = 20;

// Little-endian fields of a file's first bytes.
class PeBytes {
 public:
  explicit PeBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Size() const { return bytes_.size(); }
  bool Has(std::size_t at, std::size_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  // The caller has checked Has(at, 2) or Has(at, 4).
  std::uint16_t Word(std::size_t at) const {
    return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
  }
  std::uint32_t Dword(std::size_t at) const {
    return static_cast<std::uint32_t>(Word(at)) | static_cast<std::uint32_t>(Word(at + 2)) << 16;
  }

  // A whole DOS header that begins "MZ".
  bool IsMz() const { return Has(0, kDosHeaderSize) && Word(0) == 0x5A4D; }
  // Where the DOS header says the new header lies; IsMz() first.
  std::size_t NewHeader() const { return Dword(kNewHeaderAt); }
  // The offset of "PE\0\0" and the COFF header after it; none when the
  // bytes hold no such image.
  std::optional<std::size_t> CoffAt() const;
  // Where the section table starts, after the optional header's stated
  // size; `pe` from CoffAt().
  std::size_t SectionTableAt(std::size_t pe) const {
    return pe + kOptionalAt + Word(pe + kOptionalSizeAt);
  }
  std::size_t SectionCount(std::size_t pe) const { return Word(pe + kSectionCountAt); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Where a section's bytes lie in the file.
struct SectionBytes {
  std::size_t offset;
  std::size_t size;

  friend bool operator==(const SectionBytes&, const SectionBytes&) = default;
};

// The first section named `name` (at most 8 characters) of the image whose
// first bytes `image` holds; none when it has none, or is no PE image whose
// section table lies within the bytes.
std::optional<SectionBytes> FindSection(std::span<const std::uint8_t> image, std::string_view name);

// The COFF header's machine field; none when `image` is no PE image.
std::optional<std::uint16_t> ImageMachineField(std::span<const std::uint8_t> image);

}  // namespace launcher
