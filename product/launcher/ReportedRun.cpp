#include "launcher/ReportedRun.h"

#include <exception>
#include <new>
#include <string>

#include "platform/WindowsErrors.h"

namespace launcher {
namespace {

// Windows' numbers for the two failures that are no Windows error.

LauncherError Unexpected(std::uint32_t number, const char* what) {
  return {number, std::string("Unexpected failure: ") + what};
}

}  // namespace

int ReportCurrentError(Actions& actions) noexcept {
  try {
    try {
      throw;
    } catch (const LauncherError& error) {
      actions.ShowFatalError(error);
    } catch (const std::bad_alloc&) {
      actions.ShowFatalError(Unexpected(kErrorNotEnoughMemory, "out of memory"));
    } catch (const std::exception& error) {
      actions.ShowFatalError(Unexpected(kErrorInternalError, error.what()));
    } catch (...) {
      actions.ShowFatalError(Unexpected(kErrorInternalError, "unknown error"));
    }
  } catch (...) {
    // Building the message ran out of memory: a bare one still says that the
    // run failed.
    try {
      actions.ShowFatalError(LauncherError(kErrorNotEnoughMemory, {}));
    } catch (...) {
    }
  }
  return kExitFatal;
}

}  // namespace launcher
