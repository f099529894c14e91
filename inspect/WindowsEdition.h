// GetWindowsEdition names the running Windows from the numbers Ostrel.dll
// reports and, where those can't tell editions apart, from the product type
// and current-version values in the registry. Each input is read only where
// a rule needs it. Raises LauncherError only when Ostrel.dll can't be called.
#pragma once

#include "inspect/EditionLabel.h"
#include "platform/Platform.h"

namespace launcher {

EditionLabel GetWindowsEdition(Platform& platform);

}  // namespace launcher
