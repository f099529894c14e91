// EditionLabel: the closed set of names for the running Windows. Comparisons
// are exact; the text of each label is what a person or a log sees.
#pragma once

#include <string_view>

namespace launcher {

enum class EditionLabel {
  Unknown,
  Win98,
  WinMe,
  Win2K,
  WinXP,
  WinNet,
  Vista,
  Win2K8,
  Win7,
  Win2K8R2,
  Win8,
  Win81,
  Win2K12,
  Win2K12R2,
  Win10,
  Win11,
  Win2K16,
  Win2K19,
  Win2K22,
  Win2K25,
  WinNT,
};

// "UNKNOWN", "WIN98", ..., "WIN8.1", ..., "WINNT".
std::wstring_view LabelText(EditionLabel label);

}  // namespace launcher
