// The edition classifier over arbitrary version numbers and registry texts.
// Input: platform id, major and minor version as one signed byte each (so
// the values that matter come up often), the build as four bytes, then up to
// five registry values separated by 0xFF bytes, stored raw (any terminator
// is the input's): ProductType, ProductName, CurrentVersion,
// CurrentMajorVersionNumber, CurrentBuildNumber. A value the input doesn't
// reach is absent. The classifier must never raise and must always return
// one of its 21 labels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "inspect/EditionLabel.h"
#include "inspect/WindowsEdition.h"
#include "platform/fake/FakePlatform.h"

namespace {

using launcher::EditionLabel;

constexpr std::size_t kHeaderSize = 7;
constexpr std::uint8_t kSeparator = 0xFF;

struct RegistryValue {
  const char* key;
  const char* name;
};
const RegistryValue kValues[] = {
    {"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentMajorVersionNumber"},
    {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber"},
};

std::int32_t SignedByte(std::uint8_t byte) { return static_cast<std::int8_t>(byte); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  launcher::fake::FakePlatform platform;
  platform.Script("GetPlatformId", {SignedByte(data[0])});
  platform.Script("GetMajorVersion", {SignedByte(data[1])});
  platform.Script("GetMinorVersion", {SignedByte(data[2])});
  std::uint32_t build = 0;
  for (std::size_t i = 0; i < 4; ++i) build |= std::uint32_t{data[3 + i]} << (8 * i);
  platform.Script("GetBuildNumber", {static_cast<std::int32_t>(build)});

  std::span<const std::uint8_t> rest(data + kHeaderSize, size - kHeaderSize);
  for (const auto& value : kValues) {
    if (rest.empty()) break;
    const auto end = std::find(rest.begin(), rest.end(), kSeparator);
    const auto length = static_cast<std::size_t>(end - rest.begin());
    platform.SetRaw(value.key, value.name, launcher::fake::kRegSz,
                    std::vector<std::uint8_t>(rest.begin(), end));
    rest = rest.subspan(std::min(length + 1, rest.size()));
  }

  EditionLabel label = EditionLabel::Unknown;
  try {
    label = launcher::GetWindowsEdition(platform);
  } catch (...) {
    std::abort();
  }
  const auto number = static_cast<int>(label);
  const bool known = number >= static_cast<int>(EditionLabel::Unknown) &&
                     number <= static_cast<int>(EditionLabel::WinNT);
  if (!known || (label != EditionLabel::Unknown && launcher::LabelText(label) == L"UNKNOWN")) {
    std::abort();
  }
  return 0;
}
