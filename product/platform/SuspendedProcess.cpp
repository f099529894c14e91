#include "platform/SuspendedProcess.h"

#include "platform/ProgramStart.h"

namespace launcher {
namespace {

constexpr wchar_t FoldCase(wchar_t unit) {
  const auto in = [unit](wchar_t from, wchar_t to) { return unit >= from && unit <= to; };
  if (in(L'a', L'z')) return static_cast<wchar_t>(unit - 0x20);
  if (in(0xE0, 0xFE) && unit != 0xF7) return static_cast<wchar_t>(unit - 0x20);  // not the sign
  if (unit == 0xFF) return 0x178;
  if (in(0x3B1, 0x3C9) && unit != 0x3C2) return static_cast<wchar_t>(unit - 0x20);  // not final sigma
  if (in(0x430, 0x44F)) return static_cast<wchar_t>(unit - 0x20);
  if (in(0x450, 0x45F)) return static_cast<wchar_t>(unit - 0x50);
  return unit;
}

}  // namespace

bool SameKernelName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::uint32_t RunIfImageIs(SuspendedProcess process, const HeldFile& file,
                           const std::string& program) {
  // Every way out but the resume ends the process, as `process` goes.
  const auto failed = [&program](const LauncherError& error) {
    return StartFailure(error.Number(), program);
  };
  bool same = false;
  try {
    // Names first: an image elsewhere needs no open of its own.
    same = SameKernelName(process.start_->ImageName(), file.KernelName()) &&
           process.start_->ImageIdentity() == file.Identity();
  } catch (const LauncherError& error) {
    throw failed(error);
  }
  if (!same) throw NotTheDiscsFile(program);
  try {
    const std::uint32_t id = process.start_->Resume();
    process.start_.reset();  // running: no longer ours to end
    return id;
  } catch (const LauncherError& error) {
    throw failed(error);
  }
}

}  // namespace launcher
