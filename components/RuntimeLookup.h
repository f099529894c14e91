// Calls into Windows functions that the oldest supported Windows (XP SP3,
// 32-bit) lacks: they are looked up at run time, so the library still loads
// there and the caller takes its fallback when the lookup finds nothing.
#pragma once

#include <windows.h>

namespace components {

template <typename Function>
Function LookUp(const wchar_t* moduleName, const char* functionName) {
  // Only modules that every process already has loaded are asked for, so
  // nothing is ever loaded from the search path.
  const HMODULE module = GetModuleHandleW(moduleName);
  if (module == nullptr) {
    return nullptr;
  }
  // GetProcAddress's generic type goes through void(*)() to the real one.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, functionName)));
}

}  // namespace components
