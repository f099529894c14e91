// One of the launcher's component libraries (WinIo.dll, Ostrel.dll). The
// library is loaded by full path from the disc folder at the first call of
// one of its functions, and each function is looked up at its own first call;
// both are kept for the rest of the run. Every function takes no arguments
// and returns a 32-bit int (WINAPI, so __stdcall on 32-bit Windows).
//
// Functions are typed by their library: a ComponentLibrary<WinIo> calls only
// ComponentFunction<WinIo>s, so asking one library for another's function
// (whose slot would hold a different cached address) does not compile.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win32/DiscFolder.h"
#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

// The libraries, as tags for their functions' types.
struct WinIo;
struct Ostrel;

inline constexpr std::size_t kMaxComponentFunctions = 4;

// One export of `Library` and the slot its address is kept in; each
// library's table of these names both together.
template <typename Library>
struct ComponentFunction {
  consteval ComponentFunction(std::size_t functionSlot, const char* functionName)
      : slot(functionSlot), name(functionName) {
    // Not a constant expression, so a slot out of range fails to compile.
    if (slot >= kMaxComponentFunctions) throw "component function slot out of range";
  }
  std::size_t slot;
  const char* name;
};

// Loading, lookup and calls, whatever the library.
class LoadedComponent {
 public:
  // `fileName` is a bare file name in `folder`, which must outlive this.
  LoadedComponent(const wchar_t* fileName, const DiscFolder& folder) noexcept
      : fileName_(fileName), folder_(folder) {}

  // Throws LauncherError when the library can't be loaded or the function
  // isn't exported.
  std::int32_t Call(std::size_t slot, const char* name);
  // Loads and looks up as Call does, and raises the same errors, without
  // calling.
  void Find(std::size_t slot, const char* name) { Resolve(slot, name); }

 private:
  using Function = int(WINAPI*)();

  HMODULE Module();
  Function Resolve(std::size_t slot, const char* name);

  const wchar_t* fileName_;
  const DiscFolder& folder_;
  std::array<Function, kMaxComponentFunctions> functions_{};
  UniqueModule module_;
};

template <typename Library>
class ComponentLibrary {
 public:
  ComponentLibrary(const wchar_t* fileName, const DiscFolder& folder) noexcept
      : loaded_(fileName, folder) {}

  std::int32_t Call(const ComponentFunction<Library>& function) {
    return loaded_.Call(function.slot, function.name);
  }
  void Find(const ComponentFunction<Library>& function) {
    loaded_.Find(function.slot, function.name);
  }

 private:
  LoadedComponent loaded_;
};

}  // namespace launcher::win32
