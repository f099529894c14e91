#include "platform/win32/ComponentLibrary.h"

#include "platform/LauncherError.h"
#include "platform/LibraryLoad.h"
#include "platform/win32/FunctionLookup.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {

std::int32_t LoadedComponent::Call(std::size_t slot, const char* name) {
  return static_cast<std::int32_t>(Resolve(slot, name)());
}

HMODULE LoadedComponent::Module() {
  if (!module_) {
    // A full path, so the loader never searches for the library itself.
    const std::wstring path = folder_.Join(fileName_);
    module_ = UniqueModule(::LoadLibraryExW(path.c_str(), nullptr, FullPathLoadFlags()));
    if (!module_) {
      const DWORD error = ::GetLastError();
      throw LoadFailure(error, ToUtf8(fileName_));
    }
  }
  return module_.Get();
}

// `slot` is in range: ComponentFunction's constructor checks it at compile time.
LoadedComponent::Function LoadedComponent::Resolve(std::size_t slot, const char* name) {
  Function& cached = functions_[slot];
  if (cached == nullptr) {
    cached = LookUpFunction<Function>(Module(), name);
    if (cached == nullptr) {
      const DWORD error = ::GetLastError();
      const std::string library = ToUtf8(fileName_);
      throw LauncherError(error, library + ": " + name + " not found", library);
    }
  }
  return cached;
}

}  // namespace launcher::win32
