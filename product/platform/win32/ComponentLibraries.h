// The launcher's component libraries (WinIo.dll, Ostrel.dll) on Windows.
// Each library is loaded by full path from the disc folder at the first call
// of one of its functions, and each function is looked up at its own first
// call; both are kept for the rest of the run. A function is looked up in
// its own library only: the library is the function's (ComponentFunction.h).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

#include "platform/ComponentFunction.h"
#include "platform/Platform.h"
#include "platform/win32/DiscFolder.h"
#include "platform/win32/UniqueHandle.h"

namespace launcher::win32 {

class ComponentLibraries final : public Components {
 public:
  // `folder` must outlive this.
  explicit ComponentLibraries(const DiscFolder& folder) noexcept : folder_(folder) {}
  ComponentLibraries(const ComponentLibraries&) = delete;
  ComponentLibraries& operator=(const ComponentLibraries&) = delete;

  // Throws LauncherError when the library can't be loaded or the function
  // isn't exported.
  std::int32_t Call(ComponentFunction function) override;
  // Loads and looks up as Call does, and raises the same errors, without
  // calling: for LauncherPreview, which never touches the driver.
  void Find(ComponentFunction function) { Resolve(function); }

 private:
  using Function = int(WINAPI*)();

  HMODULE Module(ComponentLibrary library);
  Function Resolve(ComponentFunction function);

  const DiscFolder& folder_;
  std::array<UniqueModule, kComponentLibraries.size()> modules_;
  std::array<Function, kComponentFunctions> functions_{};
};

}  // namespace launcher::win32
