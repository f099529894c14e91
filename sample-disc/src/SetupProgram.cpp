// A sample setup program for the disc. It stands in for a real installer:
// it records that it was started, with which show-window mode and from
// where, and ends at once, so nothing on the disc waits for a person.
#include <windows.h>

#include "DiscLog.h"

#ifndef SAMPLE_SETUP_BITS
#error "SAMPLE_SETUP_BITS (32 or 64) names which setup program this is"
#endif

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  using namespace sample_disc;
  const double startedMs = MonotonicMs();
  const std::wstring name = SAMPLE_SETUP_BITS == 64 ? L"Kestrin_64" : L"Kestrin_32";

  std::vector<Field> fields = {
      {L"show", StartupShowMode()}, {L"build", BuildArchitecture()}, {L"cwd", CurrentFolder()}};
  for (auto& field : CreationFields()) fields.push_back(std::move(field));
  for (auto& field : ParentFields()) fields.push_back(std::move(field));

  AppendLogLine(startedMs, ModuleFolder(), name + L".exe", L"setup-started", fields,
                name + L" setup started (" + StartupShowModeInWords() + L")");
  return 0;
}
