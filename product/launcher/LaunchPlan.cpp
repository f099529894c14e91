#include "launcher/LaunchPlan.h"

namespace launcher {

LaunchPlan ChooseLaunchPlan(EditionLabel label, bool is64) {
  if (label == EditionLabel::Win11 || label == EditionLabel::Win2K25) {
    return {kDrassilTool, kSetup64};
  }
  if (is64) return {kQuorvelTool, kSetup64};
  return {std::nullopt, kSetup32};
}

}  // namespace launcher
