#include "inspect/EditionLabel.h"

namespace launcher {

std::wstring_view LabelText(EditionLabel label) {
  switch (label) {
    case EditionLabel::Unknown: return L"UNKNOWN";
    case EditionLabel::Win98: return L"WIN98";
    case EditionLabel::WinMe: return L"WINME";
    case EditionLabel::Win2K: return L"WIN2K";
    case EditionLabel::WinXP: return L"WINXP";
    case EditionLabel::WinNet: return L"WINNET";
    case EditionLabel::Vista: return L"VISTA";
    case EditionLabel::Win2K8: return L"WIN2K8";
    case EditionLabel::Win7: return L"WIN7";
    case EditionLabel::Win2K8R2: return L"WIN2K8R2";
    case EditionLabel::Win8: return L"WIN8";
    case EditionLabel::Win81: return L"WIN8.1";
    case EditionLabel::Win2K12: return L"WIN2K12";
    case EditionLabel::Win2K12R2: return L"WIN2K12R2";
    case EditionLabel::Win10: return L"WIN10";
    case EditionLabel::Win11: return L"WIN11";
    case EditionLabel::Win2K16: return L"WIN2K16";
    case EditionLabel::Win2K19: return L"WIN2K19";
    case EditionLabel::Win2K22: return L"WIN2K22";
    case EditionLabel::Win2K25: return L"WIN2K25";
    case EditionLabel::WinNT: return L"WINNT";
  }
  return L"UNKNOWN";
}

}  // namespace launcher
