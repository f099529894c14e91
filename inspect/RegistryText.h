// GetRegistryText: the launcher's only way into the registry. It reads one
// value as text and never fails loudly: a missing key or value, data too long
// for its 1024-byte buffer or any other registry failure all yield the empty
// text, which every caller takes as "not available". The value's type is not
// examined and nothing is trimmed; a number comes back as its raw bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace launcher {

std::wstring GetRegistryText(Platform& platform, const std::wstring& keyPath,
                             const std::wstring& valueName, std::uint32_t root = kHkeyLocalMachine);

}  // namespace launcher
