// The one cast from GetProcAddress's generic FARPROC to a function's real
// type, for everything looked up at run time: the component libraries'
// exports, and Windows functions that the oldest supported Windows lacks.
#pragma once

#include <windows.h>

namespace launcher::win32 {

// `name` in `module` as a `Function`; nullptr when it isn't exported, with
// the reason in the thread's last error.
template <typename Function>
Function LookUpFunction(HMODULE module, const char* name) noexcept {
  // Through the generic function type, which GCC accepts from FARPROC without
  // -Wcast-function-type complaining.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The same in a module that every process already has loaded (kernel32.dll,
// ntdll.dll), so nothing is ever loaded from the search path; nullptr when
// the module or the function is missing, and the caller takes its fallback.
template <typename Function>
Function LookUpLoadedFunction(const wchar_t* moduleName, const char* name) noexcept {
  const HMODULE module = ::GetModuleHandleW(moduleName);
  return module == nullptr ? nullptr : LookUpFunction<Function>(module, name);
}

}  // namespace launcher::win32
