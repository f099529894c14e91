// One of the launcher's component libraries (WinIo.dll, Ostrel.dll). The
// library is loaded from the launcher's own folder at the first call of one
// of its functions, and each function is looked up at its own first call;
// both are kept for the rest of the run. Every function takes no arguments
// and returns a 32-bit int (WINAPI, so __stdcall on 32-bit Windows).
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

// One export of a component library and the slot its address is kept in;
// each library's table of these names both together.
struct ComponentFunction {
  std::size_t slot;
  const char* name;
};

class ComponentLibrary {
 public:
  static constexpr std::size_t kMaxFunctions = 4;

  // `fileName` is a bare file name in the launcher's folder.
  explicit ComponentLibrary(const wchar_t* fileName) noexcept : fileName_(fileName) {}

  // Throws LauncherError when the library can't be loaded or the function
  // isn't exported.
  std::int32_t Call(const ComponentFunction& function);

 private:
  using Function = int(WINAPI*)();

  HMODULE Module();
  Function Resolve(const ComponentFunction& function);

  const wchar_t* fileName_;
  std::array<Function, kMaxFunctions> functions_{};
  UniqueModule module_;
};

}  // namespace launcher::win32
