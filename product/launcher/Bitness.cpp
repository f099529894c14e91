#include "launcher/Bitness.h"

namespace launcher {

std::wstring SysWow64Path(Platform& platform) {
  return platform.ReadEnvironmentVariable(L"systemroot") + L"\\SysWOW64";
}

bool HasSysWow64Folder(Platform& platform, const std::wstring& folderPath) {
  return IsSysWow64Folder(platform.ReadFileAttributes(folderPath));
}

Bitness TestBitness(Platform& platform, const std::wstring& folderPath) noexcept {
  try {
    return {HasSysWow64Folder(platform, folderPath), false};
  } catch (...) {
    return {kFailedTestIs64, true};
  }
}

}  // namespace launcher
