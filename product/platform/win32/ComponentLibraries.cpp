#include "platform/win32/ComponentLibraries.h"

#include <string>

#include "platform/LauncherError.h"
#include "platform/LibraryLoad.h"
#include "platform/win32/FunctionLookup.h"
#include "platform/win32/LibrarySearch.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {

std::int32_t ComponentLibraries::Call(ComponentFunction function) {
  return static_cast<std::int32_t>(Resolve(function)());
}

HMODULE ComponentLibraries::Module(ComponentLibrary library) {
  UniqueModule& module = modules_[IndexOf(library)];
  if (!module) {
    // A full path, so the loader never searches for the library itself.
    const std::wstring path = folder_.Join(FileOf(library));
    module = UniqueModule(::LoadLibraryExW(path.c_str(), nullptr, FullPathLoadFlags()));
    if (!module) {
      const DWORD error = ::GetLastError();
      throw LoadFailure(error, ToUtf8(FileOf(library)));
    }
  }
  return module.Get();
}

ComponentLibraries::Function ComponentLibraries::Resolve(ComponentFunction function) {
  Function& cached = functions_[IndexOf(function)];
  if (cached == nullptr) {
    const ComponentExport named = ExportOf(function);
    cached = LookUpFunction<Function>(Module(named.library), named.name);
    if (cached == nullptr) {
      const DWORD error = ::GetLastError();
      const std::string library = ToUtf8(FileOf(named.library));
      throw LauncherError(error, library + ": " + named.name + " not found", library);
    }
  }
  return cached;
}

}  // namespace launcher::win32
