#include "launcher/ReportedRun.h"

#include <exception>
#include <new>
#include <string>

namespace launcher {
namespace {

// Windows' numbers for the two failures that are no Windows error.
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorInternalError = 1359;

LauncherError Unexpected(std::uint32_t number, const char* what) {
  return {number, std::string("Unexpected failure: ") + what};
}

}  // namespace

int ReportCurrentError(Platform& platform) noexcept {
  try {
    try {
      throw;
    } catch (const LauncherError& error) {
      platform.ShowFatalError(error);
    } catch (const std::bad_alloc&) {
      platform.ShowFatalError(Unexpected(kErrorNotEnoughMemory, "out of memory"));
    } catch (const std::exception& error) {
      platform.ShowFatalError(Unexpected(kErrorInternalError, error.what()));
    } catch (...) {
      platform.ShowFatalError(Unexpected(kErrorInternalError, "unknown error"));
    }
  } catch (...) {
    // Building the message ran out of memory: a bare one still says that the
    // run failed.
    try {
      platform.ShowFatalError(LauncherError(kErrorNotEnoughMemory, {}));
    } catch (...) {
    }
  }
  return kExitFatal;
}

}  // namespace launcher
