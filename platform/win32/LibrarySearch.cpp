#include "platform/win32/LibrarySearch.h"

namespace launcher::win32 {
namespace {

// Cast through the generic function type, which GCC accepts from FARPROC
// without -Wcast-function-type complaining.
template <typename Function>
Function KernelFunction(const char* name) noexcept {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(kernel, name)));
}

}  // namespace

void HardenLibrarySearch() noexcept {
  ::SetDllDirectoryW(L"");
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  if (const auto setDefaultDllDirectories =
          KernelFunction<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories")) {
    setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}

DWORD FullPathLoadFlags() noexcept {
  // AddDllDirectory came with the same update as the search flags; its
  // presence is the documented way to tell that they are understood.
  static const bool hasSearchFlags = KernelFunction<void(WINAPI*)()>("AddDllDirectory") != nullptr;
  return hasSearchFlags ? DWORD{LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32}
                        : DWORD{LOAD_WITH_ALTERED_SEARCH_PATH};
}

}  // namespace launcher::win32
