// The edition classifier over arbitrary version numbers and registry texts.
// Input: platform id, major and minor version as one signed byte each (so
// the values that matter come up often), the build as four bytes, then up to
// five registry values separated by 0xFF bytes, stored raw (any terminator
// is the input's): ProductType, ProductName, CurrentVersion,
// CurrentMajorVersionNumber, CurrentBuildNumber. A value the input doesn't
// reach is absent.
//
// Beyond never raising and always naming one of its 21 labels:
// - the 9x family and NT 5.x read nothing from the registry, except NT 5.2,
//   which reads ProductType alone;
// - spaces around any registry text change no label;
// - WIN11 and WIN2K25 come only from NT 10.0.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "inspect/EditionLabel.h"
#include "inspect/WindowsEdition.h"
#include "tests/doubles/FakePlatform.h"

namespace {

using launcher::EditionLabel;

constexpr std::size_t kHeaderSize = 7;
constexpr std::uint8_t kSeparator = 0xFF;
// GetRegistryText's buffer: longer values read as empty whatever they hold.
constexpr std::size_t kRegistryBuffer = 1024;
constexpr std::size_t kPadding = 2;

struct RegistryValue {
  const char* key;
  const char* name;
};
constexpr std::size_t kProductType = 0;
const std::array<RegistryValue, 5> kValues = {{
    {"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentMajorVersionNumber"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber"},
}};

using Bytes = std::vector<std::uint8_t>;
using Registry = std::array<std::optional<Bytes>, kValues.size()>;

struct Inputs {
  std::int32_t platformId;
  std::int32_t major;
  std::int32_t minor;
  std::int32_t build;
  Registry registry;
};

std::int32_t SignedByte(std::uint8_t byte) { return static_cast<std::int8_t>(byte); }

EditionLabel Classify(const Inputs& in, const Registry& registry) {
  launcher::fake::FakePlatform platform;
  platform.Script("GetPlatformId", {in.platformId});
  platform.Script("GetMajorVersion", {in.major});
  platform.Script("GetMinorVersion", {in.minor});
  platform.Script("GetBuildNumber", {in.build});
  for (std::size_t i = 0; i < kValues.size(); ++i) {
    if (registry[i]) {
      platform.SetRaw(kValues[i].key, kValues[i].name, launcher::fake::kRegSz, *registry[i]);
    }
  }
  try {
    return launcher::GetWindowsEdition(platform, platform);
  } catch (...) {
    std::abort();
  }
}

// The same text with spaces around it, where the padded value still fits.
// The text read is the value less its last byte.
std::optional<Bytes> Padded(const std::optional<Bytes>& value) {
  if (!value || value->size() + 2 * kPadding > kRegistryBuffer) return value;
  const Bytes spaces(kPadding, ' ');
  if (value->empty()) return Bytes(2 * kPadding + 1, ' ');
  Bytes padded = spaces;
  padded.insert(padded.end(), value->begin(), value->end() - 1);
  padded.insert(padded.end(), spaces.begin(), spaces.end());
  padded.push_back(value->back());
  return padded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  Inputs in{SignedByte(data[0]), SignedByte(data[1]), SignedByte(data[2]), 0, {}};
  std::uint32_t build = 0;
  for (std::size_t i = 0; i < 4; ++i) build |= std::uint32_t{data[3 + i]} << (8 * i);
  in.build = static_cast<std::int32_t>(build);

  std::span<const std::uint8_t> rest(data + kHeaderSize, size - kHeaderSize);
  for (auto& value : in.registry) {
    if (rest.empty()) break;
    const auto end = std::find(rest.begin(), rest.end(), kSeparator);
    const auto length = static_cast<std::size_t>(end - rest.begin());
    value = Bytes(rest.begin(), end);
    rest = rest.subspan(std::min(length + 1, rest.size()));
  }

  const EditionLabel label = Classify(in, in.registry);
  const auto number = static_cast<int>(label);
  const bool known = number >= static_cast<int>(EditionLabel::Unknown) &&
                     number <= static_cast<int>(EditionLabel::WinNT);
  if (!known || (label != EditionLabel::Unknown && launcher::LabelText(label) == L"UNKNOWN")) {
    std::abort();
  }

  const bool nt = in.platformId == 2;
  if (in.platformId == 1 || (nt && in.major == 5)) {
    Registry allowed{};
    if (nt && in.minor == 2) allowed[kProductType] = in.registry[kProductType];
    if (Classify(in, allowed) != label) std::abort();
  }

  Registry padded;
  std::transform(in.registry.begin(), in.registry.end(), padded.begin(), Padded);
  if (Classify(in, padded) != label) std::abort();

  const bool nt10 = nt && in.major == 10 && in.minor == 0;
  if ((label == EditionLabel::Win11 || label == EditionLabel::Win2K25) && !nt10) std::abort();
  return 0;
}
