#include <gtest/gtest.h>

#include <string>

#include "platform/FatalErrorText.h"

namespace launcher {
namespace {

struct TextCase {
  const char* name;
  std::wstring description;
  std::uint32_t number;
  std::wstring system;
  std::wstring subject;
  std::wstring expected;
};

TEST(FatalErrorText, StatesWhatFailedAndFillsTheSystemTextsInsert) {
  const TextCase cases[] = {
      {"plain system text", L"Kestrin_64.exe could not be started", 2,
       L"The system cannot find the file specified.", L"Kestrin_64.exe",
       L"Kestrin_64.exe could not be started.\n\n"
       L"Windows error 2: The system cannot find the file specified."},
      {"the file fills %1", L"Kestrin_64.exe could not be started", 193,
       L"%1 is not a valid Win32 application.", L"Kestrin_64.exe",
       L"Kestrin_64.exe could not be started.\n\n"
       L"Windows error 193: Kestrin_64.exe is not a valid Win32 application."},
      {"%1 with a format, twice", L"WinIo.dll could not be loaded", 216,
       L"This version of %1!s! is not compatible. Check %1.", L"WinIo.dll",
       L"WinIo.dll could not be loaded.\n\n"
       L"Windows error 216: This version of WinIo.dll is not compatible. Check WinIo.dll."},
      {"%10 and %% are no %1", L"Failed.", 5, L"%10 at 100%% and %2", L"Ostrel.dll",
       L"Failed.\n\nWindows error 5: %10 at 100%% and %2"},
      {"no file: %1 stays", L"The launcher's window could not be created", 193,
       L"%1 is not a valid Win32 application.", L"",
       L"The launcher's window could not be created.\n\n"
       L"Windows error 193: %1 is not a valid Win32 application."},
      {"no system text", L"", 4294967295U, L"", L"Kestrin_32.exe", L"Windows error 4294967295"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FatalErrorText(c.description, c.number, c.system, c.subject), c.expected);
  }
}

}  // namespace
}  // namespace launcher
