#include "platform/win32/ComponentLibrary.h"

#include "platform/LauncherError.h"
#include "platform/win32/LauncherFolder.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {

ComponentLibrary::ComponentLibrary(const wchar_t* fileName,
                                   std::array<const char*, kMaxFunctions> functionNames) noexcept
    : fileName_(fileName), functionNames_(functionNames) {}

std::int32_t ComponentLibrary::Call(std::size_t function) {
  return static_cast<std::int32_t>(Resolve(function)());
}

HMODULE ComponentLibrary::Module() {
  if (!module_) {
    // A full path, so the loader never searches for the library itself.
    const std::wstring path = InLauncherFolder(fileName_);
    module_ = UniqueModule(::LoadLibraryExW(path.c_str(), nullptr, FullPathLoadFlags()));
    if (!module_) {
      const DWORD error = ::GetLastError();
      throw LauncherError(error, ToUtf8(fileName_) + " could not be loaded");
    }
  }
  return module_.Get();
}

ComponentLibrary::Function ComponentLibrary::Resolve(std::size_t function) {
  Function& cached = functions_.at(function);
  if (cached == nullptr) {
    const FARPROC address = ::GetProcAddress(Module(), functionNames_[function]);
    if (address == nullptr) {
      const DWORD error = ::GetLastError();
      throw LauncherError(error,
                          ToUtf8(fileName_) + ": " + functionNames_[function] + " not found");
    }
    // Through the generic function type, which GCC accepts from FARPROC
    // without -Wcast-function-type complaining.
    cached = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
  }
  return cached;
}

}  // namespace launcher::win32
