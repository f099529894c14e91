// GetRegistryText over a value of any type, size and bytes on the fake
// platform: the first four bytes are the type, the rest the data. It must
// return the stored bytes less the last one when they fit its 1024-byte
// buffer and the empty text otherwise, and close the key it opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect/RegistryText.h"
#include "platform/fake/FakePlatform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t type = 0;
  std::size_t used = 0;
  for (; used < 4 && used < size; ++used) type |= std::uint32_t{data[used]} << (8 * used);
  const std::vector<std::uint8_t> value(data + used, data + size);

  launcher::fake::FakePlatform platform;
  platform.SetRaw("SOFTWARE\\VORTANEX", "MBModel", type, value);
  const std::wstring text = launcher::GetRegistryText(platform, L"SOFTWARE\\VORTANEX", L"MBModel");

  // The fake's code page is Latin-1: one character per byte.
  const std::size_t expected = value.empty() || value.size() > 1024 ? 0 : value.size() - 1;
  bool same = text.size() == expected;
  for (std::size_t i = 0; same && i < expected; ++i)
    same = text[i] == static_cast<wchar_t>(value[i]);
  if (!same || platform.OpenKeyCount() != 0 || platform.CloseCount() != 1) std::abort();
  return 0;
}
