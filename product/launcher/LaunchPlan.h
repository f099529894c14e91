// Which board-model probe to run and which setup program to start, from the
// running Windows' label and the bitness test. The label rows come first, so
// WIN11 and WIN2K25 take the 64-bit setup program even without SysWOW64.
#pragma once

#include <optional>
#include <string_view>

#include "inspect/EditionLabel.h"

namespace launcher {

inline constexpr std::wstring_view kDrassilTool = L"res\\Drassil.exe";
inline constexpr std::wstring_view kQuorvelTool = L"res\\Quorvel.exe";
inline constexpr std::wstring_view kSetup64 = L"Kestrin_64.exe";
inline constexpr std::wstring_view kSetup32 = L"Kestrin_32.exe";

struct LaunchPlan {
  // The tool a tool probe starts; none means the driver probe.
  std::optional<std::wstring_view> tool;
  std::wstring_view setupProgram;

  friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

LaunchPlan ChooseLaunchPlan(EditionLabel label, bool is64);

}  // namespace launcher
