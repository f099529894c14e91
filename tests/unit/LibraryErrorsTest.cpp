// Errors that the C++ library raises by itself (a substr past the end, a
// reserve beyond the maximum) must reach the launcher as its own errors do:
// the resume point forgives the first, and the fatal-error message shows
// the library's own text. Built twice from this one file: on the host, with
// the library's own error helpers, and for Windows with the lean ones that
// Launcher.exe links (launcher/win32/LeanRuntime.cpp), so the two must agree.
// A plain program rather than a GoogleTest one, since GoogleTest is not
// built for mingw-w64; it prints each failure and exits with 1.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "tests/doubles/FakePlatform.h"

namespace {

using launcher::fake::FakePlatform;

struct LibraryErrorCase {
  const char* name;
  std::function<void()> raise;
  const char* fatal;
};

const LibraryErrorCase kCases[] = {
    {"substr past the end", [] { static_cast<void>(std::wstring(L"abc").substr(5)); },
     "fatal Unexpected failure: basic_string::substr: __pos (which is 5) > this->size() (which "
     "is 3)"},
    {"at past the end", [] { static_cast<void>(std::string().at(1)); },
     "fatal Unexpected failure: basic_string::at: __n (which is 1) >= this->size() (which is 0)"},
    {"vector beyond its maximum",
     [] {
       std::vector<int> numbers;
       numbers.reserve(numbers.max_size() + 1);
     },
     "fatal Unexpected failure: vector::reserve"},
    {"string beyond its maximum",
     [] {
       std::wstring text;
       text.reserve(text.max_size() + 1);
     },
     "fatal Unexpected failure: basic_string::_M_create"},
};

int failures = 0;

void Expect(bool holds, const char* name, const std::string& what) {
  if (!holds) {
    std::printf("FAIL %s: %s\n", name, what.c_str());
    ++failures;
  }
}

// Windows 10 with SysWOW64 whose setup program start raises `raise` the
// first `times` times.
int Run(FakePlatform& platform, const std::function<void()>& raise, int times) {
  platform.Script("GetPlatformId", {2});
  platform.Script("GetMajorVersion", {10});
  platform.Script("GetMinorVersion", {0});
  platform.SetText("SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "ProductType", "WinNT");
  platform.SetText("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "ProductName", "Windows 10");
  platform.SetText("SOFTWARE\\VORTANEX", "MBModel", "VORTANEX Kestrin K7 (sample)");
  platform.SetEnvironment(L"systemroot", L"C:\\Windows");
  platform.SetPath(L"C:\\Windows\\SysWOW64", launcher::fake::PathState::Folder);
  platform.OnStart(L"Kestrin_64.exe", [&raise, times](FakePlatform&) mutable {
    if (times-- > 0) raise();
  });
  return launcher::RunReportingErrors(platform, [&platform] {
    launcher::RunSequence(platform, platform);
    return 0;
  });
}

}  // namespace

int main() {
  for (const auto& c : kCases) {
    FakePlatform once;
    Expect(Run(once, c.raise, 1) == 0 && once.Timeline().size() == 5, c.name,
           "raised once, the resume point did not complete the run");
    FakePlatform always;
    const int exitCode = Run(always, c.raise, 2);
    const std::string shown = always.Timeline().empty() ? "" : always.Timeline().back().what;
    Expect(exitCode == 1 && shown == c.fatal, c.name, "raised twice, the run ended with " + shown);
  }
  std::printf("%s\n", failures == 0 ? "all library errors handled" : "library errors mishandled");
  return failures == 0 ? 0 : 1;
}
