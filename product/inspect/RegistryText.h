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

// Which view of the registry a read opens. A program under WOW64 sees the
// 32-bit copy of HKLM\SOFTWARE as its own; `Native` asks for the system's
// own (KEY_WOW64_64KEY), which only such a program needs.
enum class RegistryView : std::uint32_t { Own = 0, Native = kKeyWow64_64Key };

std::wstring GetRegistryText(Platform& platform, const std::wstring& keyPath,
                             const std::wstring& valueName, RegistryView view = RegistryView::Own,
                             std::uint32_t root = kHkeyLocalMachine);

}  // namespace launcher
