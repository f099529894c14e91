#include <gtest/gtest.h>

#include <string>

#include "platform/SuspendedProcess.h"

namespace launcher {
namespace {

TEST(SameKernelName, FoldsCaseAsWindowsComparesNames) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  };
  const Case cases[] = {
      {L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe", L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe", true},
      {L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe", L"\\device\\cdrom0\\DISC\\kestrin_64.EXE", true},
      // Latin-1, Greek and Cyrillic letters fold; so does y with diaeresis.
      {L"\\Device\\Mup\\srv\\Fran\u00e7ais\\Setup.exe", L"\\Device\\Mup\\srv\\FRAN\u00c7AIS\\Setup.exe",
       true},
      {L"\\Device\\CdRom0\\\u03b4\u03af\u03c3\u03ba\u03bf\u03c2", L"\\Device\\CdRom0\\\u0394\u03af\u03a3\u039a\u039f\u03a3",
       false},  // accented iota and final sigma are left as they are
      {L"\\Device\\CdRom0\\\u03b4\u03b9\u03c3\u03ba", L"\\Device\\CdRom0\\\u0394\u0399\u03a3\u039a", true},
      {L"\\Device\\CdRom0\\\u0434\u0438\u0441\u043a\u0451", L"\\Device\\CdRom0\\\u0414\u0418\u0421\u041a\u0401",
       true},
      {L"\\Device\\CdRom0\\\u00ff", L"\\Device\\CdRom0\\\u0178", true},
      // Not letters of one case pair.
      {L"\\Device\\CdRom0\\\u00f7", L"\\Device\\CdRom0\\\u00d7", false},
      {L"\\Device\\CdRom0\\Stra\u00dfe", L"\\Device\\CdRom0\\STRASSE", false},
      // Outside the fold, a case difference is another file: refused, never
      // wrongly run.
      {L"\\Device\\CdRom0\\\u0101", L"\\Device\\CdRom0\\\u0100", false},
      // Another file, folder, volume or a longer name.
      {L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe", L"\\Device\\CdRom0\\Disc\\Kestrin_32.exe", false},
      {L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe", L"\\Device\\CdRom1\\Disc\\Kestrin_64.exe", false},
      {L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe",
       L"\\Device\\HarddiskVolume1\\Users\\Public\\AppData\\Local\\Microsoft\\WindowsApps\\Kestrin_64.exe",
       false},
      {L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe", L"\\Device\\CdRom0\\Disc\\Kestrin_64.exe.", false},
      {L"", L"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a, c.a + std::wcslen(c.a)).size());
    EXPECT_EQ(SameKernelName(c.a, c.b), c.same);
    EXPECT_EQ(SameKernelName(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace launcher
