#include "inspect/WindowsEdition.h"

#include <optional>
#include <string>
#include <string_view>

#include "inspect/LenientNumber.h"

namespace launcher {
namespace {

constexpr std::int32_t kPlatform9x = 1;
constexpr std::int32_t kPlatformNt = 2;
// Version 4.90 build 3000 in GetBuildNumber's packed form.
constexpr std::int32_t kFirstMillenniumBuild = 0x045A0BB8;
constexpr double kFirstWindows11Build = 22000;

// Only spaces: a tab or line break in a value is part of it.
std::wstring TrimSpaces(const std::wstring& text) {
  const auto first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

bool Holds(const std::wstring& text, std::wstring_view part) {
  return text.find(part) != std::wstring::npos;
}

class EditionInputs {
 public:
  explicit EditionInputs(Platform& platform) : platform_(platform) {}

  // ProductType lies under SYSTEM\, which Windows never redirects: the
  // system's view there is the only one, and it is read like the rest.
  std::wstring Read(const EditionValue& value) {
    if (!view_) view_ = EditionView(platform_);
    return TrimSpaces(
        GetRegistryText(platform_, std::wstring(value.key), std::wstring(value.name), *view_));
  }
  bool IsServer() { return Read(kProductType) == L"ServerNT"; }

 private:
  Platform& platform_;
  // Decided at the first read: Windows 2000 reads none.
  std::optional<RegistryView> view_;
};

EditionLabel Classify9x(Components& ostrel) {
  const std::int32_t major = ostrel.Call(ComponentFunction::GetMajorVersion);
  const std::int32_t packedBuild = ostrel.Call(ComponentFunction::GetBuildNumber);
  return major == 4 && packedBuild >= kFirstMillenniumBuild ? EditionLabel::WinMe
                                                            : EditionLabel::Win98;
}

EditionLabel ClassifyNt5(std::int32_t minor, EditionInputs& inputs) {
  switch (minor) {
    case 0: return EditionLabel::Win2K;
    case 1: return EditionLabel::WinXP;
    case 2:
      return inputs.Read(kProductType) == L"WinNT" ? EditionLabel::WinXP : EditionLabel::WinNet;
    default: return EditionLabel::Unknown;
  }
}

EditionLabel ClassifyNt62(EditionInputs& inputs) {
  if (inputs.IsServer()) {
    if (inputs.Read(kCurrentMajorVersionNumber) == L"10") return EditionLabel::Win2K12;
    const std::wstring version = inputs.Read(kCurrentVersion);
    if (version == L"6.2") return EditionLabel::Win2K12;
    if (version == L"6.3") return EditionLabel::Win2K12R2;
    return EditionLabel::Unknown;
  }
  const std::wstring version = inputs.Read(kCurrentVersion);
  if (version == L"6.2") return EditionLabel::Win8;
  if (version == L"6.3") return EditionLabel::Win81;
  return EditionLabel::Unknown;
}

EditionLabel ClassifyNt6(std::int32_t minor, EditionInputs& inputs) {
  switch (minor) {
    case 0: return inputs.IsServer() ? EditionLabel::Win2K8 : EditionLabel::Vista;
    case 1: return inputs.IsServer() ? EditionLabel::Win2K8R2 : EditionLabel::Win7;
    case 2: return ClassifyNt62(inputs);
    case 3: return inputs.IsServer() ? EditionLabel::Win2K12R2 : EditionLabel::Win81;
    default: return EditionLabel::Unknown;
  }
}

EditionLabel ClassifyNt10(std::int32_t minor, EditionInputs& inputs) {
  if (minor != 0) return EditionLabel::Unknown;
  if (inputs.IsServer()) {
    const std::wstring name = inputs.Read(kProductName);
    if (Holds(name, L"2016")) return EditionLabel::Win2K16;
    if (Holds(name, L"2019")) return EditionLabel::Win2K19;
    if (Holds(name, L"2022")) return EditionLabel::Win2K22;
    if (Holds(name, L"2025")) return EditionLabel::Win2K25;
    return EditionLabel::Unknown;
  }
  // Windows 11 still calls itself "Windows 10" in ProductName; only the
  // build tells them apart.
  const double build = ReadLeadingNumberRounded(inputs.Read(kCurrentBuildNumber));
  const std::wstring name = inputs.Read(kProductName);
  if (Holds(name, L"Windows 10")) {
    return build >= kFirstWindows11Build ? EditionLabel::Win11 : EditionLabel::Win10;
  }
  if (Holds(name, L"Windows 11")) return EditionLabel::Win11;
  return EditionLabel::Unknown;
}

EditionLabel ClassifyNt(Platform& platform, Components& ostrel) {
  EditionInputs inputs(platform);
  const auto minor = [&ostrel] { return ostrel.Call(ComponentFunction::GetMinorVersion); };
  switch (ostrel.Call(ComponentFunction::GetMajorVersion)) {
    case 5: return ClassifyNt5(minor(), inputs);
    case 6: return ClassifyNt6(minor(), inputs);
    case 10: return ClassifyNt10(minor(), inputs);
    default: return EditionLabel::WinNT;
  }
}

}  // namespace

RegistryView EditionView(Platform& platform) {
  return platform.RunsUnderWow64() ? RegistryView::Native : RegistryView::Own;
}

EditionLabel GetWindowsEdition(Platform& platform, Components& components) {
  switch (components.Call(ComponentFunction::GetPlatformId)) {
    case kPlatform9x: return Classify9x(components);
    case kPlatformNt: return ClassifyNt(platform, components);
    default: return EditionLabel::Unknown;
  }
}

}  // namespace launcher
