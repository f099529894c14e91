// GetWindowsEdition names the running Windows from the numbers Ostrel.dll
// reports and, where those can't tell editions apart, from the product type
// and current-version values in the registry. Each input is read only where
// a rule needs it. Raises LauncherError only when Ostrel.dll can't be called.
#pragma once

#include <array>
#include <string_view>

#include "inspect/EditionLabel.h"
#include "inspect/RegistryText.h"
#include "platform/Platform.h"

namespace launcher {

inline constexpr std::wstring_view kProductOptionsKey =
    L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
inline constexpr std::wstring_view kCurrentVersionKey =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A registry value below HKEY_LOCAL_MACHINE.
struct EditionValue {
  std::wstring_view key;
  std::wstring_view name;
};

inline constexpr EditionValue kProductType{kProductOptionsKey, L"ProductType"};
inline constexpr EditionValue kCurrentMajorVersionNumber{kCurrentVersionKey,
                                                         L"CurrentMajorVersionNumber"};
inline constexpr EditionValue kCurrentVersion{kCurrentVersionKey, L"CurrentVersion"};
inline constexpr EditionValue kProductName{kCurrentVersionKey, L"ProductName"};
inline constexpr EditionValue kCurrentBuildNumber{kCurrentVersionKey, L"CurrentBuildNumber"};

// Every value the classifier may read.
inline constexpr std::array<EditionValue, 5> kEditionValues{
    kProductType, kCurrentMajorVersionNumber, kCurrentVersion, kProductName, kCurrentBuildNumber};

// The view the classifier reads every value through: the system's own. A
// 32-bit launcher's own view of CurrentVersion is the WOW6432Node copy, which
// Windows setup writes and an in-place upgrade may leave describing the
// Windows that was there before. Asks RunsUnderWow64 once.
RegistryView EditionView(Platform& platform);

// Ostrel.dll's numbers through `components`, the rest from `platform`.
EditionLabel GetWindowsEdition(Platform& platform, Components& components);

}  // namespace launcher
