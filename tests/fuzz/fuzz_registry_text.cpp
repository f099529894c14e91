// GetRegistryText over a value of any type, size and bytes on the fake
// platform: the first four bytes are the type, the rest the data. It must
// return the stored bytes less the last one when they fit its 1024-byte
// buffer and the empty text otherwise, and close the key it opened. Beyond
// that, the type never matters (the same bytes as REG_BINARY read the same),
// and one byte more makes the text grow by the byte that was last, as long
// as the value still fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect/RegistryText.h"
#include "tests/doubles/FakePlatform.h"

namespace {

constexpr std::size_t kBufferSize = 1024;

std::wstring Read(std::uint32_t type, const std::vector<std::uint8_t>& value) {
  launcher::fake::FakePlatform platform;
  platform.SetRaw("SOFTWARE\\VORTANEX", "MBModel", type, value);
  std::wstring text = launcher::GetRegistryText(platform, L"SOFTWARE\\VORTANEX", L"MBModel");
  if (platform.OpenKeyCount() != 0 || platform.CloseCount() != 1) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t type = 0;
  std::size_t used = 0;
  for (; used < 4 && used < size; ++used) type |= std::uint32_t{data[used]} << (8 * used);
  std::vector<std::uint8_t> value(data + used, data + size);
  const std::wstring text = Read(type, value);

  // The fake's code page is Latin-1: one character per byte.
  const std::size_t expected = value.empty() || value.size() > kBufferSize ? 0 : value.size() - 1;
  bool same = text.size() == expected;
  for (std::size_t i = 0; same && i < expected; ++i)
    same = text[i] == static_cast<wchar_t>(value[i]);
  if (!same) std::abort();

  if (Read(launcher::fake::kRegBinary, value) != text) std::abort();

  if (!value.empty() && value.size() < kBufferSize) {
    const std::uint8_t last = value.back();
    value.push_back(static_cast<std::uint8_t>(size));
    if (Read(type, value) != text + static_cast<wchar_t>(last)) std::abort();
  }
  return 0;
}
