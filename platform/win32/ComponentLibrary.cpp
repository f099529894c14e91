#include "platform/win32/ComponentLibrary.h"

#include "platform/LauncherError.h"
#include "platform/win32/FunctionLookup.h"
#include "platform/win32/LauncherFolder.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {

std::int32_t ComponentLibrary::Call(const ComponentFunction& function) {
  return static_cast<std::int32_t>(Resolve(function)());
}

HMODULE ComponentLibrary::Module() {
  if (!module_) {
    // A full path, so the loader never searches for the library itself.
    const std::wstring path = InLauncherFolder(fileName_);
    module_ = UniqueModule(::LoadLibraryExW(path.c_str(), nullptr, FullPathLoadFlags()));
    if (!module_) {
      const DWORD error = ::GetLastError();
      const std::string name = ToUtf8(fileName_);
      throw LauncherError(error, name + " could not be loaded", name);
    }
  }
  return module_.Get();
}

ComponentLibrary::Function ComponentLibrary::Resolve(const ComponentFunction& function) {
  Function& cached = functions_.at(function.slot);
  if (cached == nullptr) {
    cached = LookUpFunction<Function>(Module(), function.name);
    if (cached == nullptr) {
      const DWORD error = ::GetLastError();
      const std::string name = ToUtf8(fileName_);
      throw LauncherError(error, name + ": " + function.name + " not found", name);
    }
  }
  return cached;
}

}  // namespace launcher::win32
