#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/ReportedRun.h"
#include "launcher/RunSequence.h"
#include "platform/fake/FakePlatform.h"
#include "platform/fake/SampleSystems.h"
#include "preview/Preview.h"

namespace launcher::preview {

// Lets GoogleTest print plans readably.
void PrintTo(const ProgramFact& program, std::ostream* os) {
  *os << fake::Narrow(program.relativePath) << " at " << fake::Narrow(program.path)
      << (program.present ? " (present)" : " (missing)");
}

void PrintTo(const RegistryFact& value, std::ostream* os) {
  *os << fake::Narrow(value.key) << "\\" << fake::Narrow(value.name) << " = "
      << testing::PrintToString(value.text);
}

void PrintTo(const PlanFact& plan, std::ostream* os) {
  *os << "tool ";
  if (plan.tool) {
    PrintTo(*plan.tool, os);
  } else {
    *os << "none";
  }
  *os << ", setup ";
  PrintTo(plan.setup, os);
}

namespace {

using fake::FakePlatform;
using fake::PathState;
using fake::Windows10;
using fake::Windows11;

const std::string kVortanex = "SOFTWARE\\VORTANEX";
const std::wstring kSysWow64 = L"C:\\Windows\\SysWOW64";
const std::wstring kVolume = L"\\\\?\\Volume{6f1c2a9e-0b7d-4c3e-9a51-2d8e4f7b1c60}\\";

std::wstring Describe(std::uint32_t number) {
  switch (number) {
    case 126: return L"The specified module could not be found.";
    case 127: return L"The specified procedure could not be found.";
    default: return {};
  }
}

using Arrange = std::function<void(FakePlatform&)>;

// What Launcher.exe itself does on the same system.
struct LauncherRun {
  int exitCode;
  std::vector<std::string> minimized;
  std::vector<std::string> normal;
  std::vector<std::string> fatal;
  std::size_t events;
};

LauncherRun RunLauncher(const Arrange& arrange) {
  FakePlatform p;
  arrange(p);
  LauncherRun run{};
  run.exitCode = RunReportingErrors(p, [&p] {
    RunSequence(p);
    return 0;
  });
  const auto take = [](const std::string& what, const std::string& prefix,
                       const std::string& suffix, std::vector<std::string>& into) {
    if (what.starts_with(prefix) && what.ends_with(suffix)) {
      into.push_back(what.substr(prefix.size(), what.size() - prefix.size() - suffix.size()));
    }
  };
  for (const fake::Event& event : p.Timeline()) {
    take(event.what, "start ", " minimized", run.minimized);
    take(event.what, "start ", " normal", run.normal);
    take(event.what, "fatal ", "", run.fatal);
  }
  run.events = p.Timeline().size();
  return run;
}

// The preview on a fresh system, checked to have done nothing but read.
Preview PreviewOf(const Arrange& arrange, const std::wstring& folder) {
  FakePlatform p;
  arrange(p);
  Preview preview = MakePreview(p, folder, Describe);
  const std::vector<fake::Event> onlyTheGate = {{0, "IsAccessToNTServiceAllowed"}};
  EXPECT_EQ(p.Timeline(), onlyTheGate)
      << "only the gate, of all that the timeline shows: no start, no driver, no fatal box";
  EXPECT_EQ(p.Now(), 0U) << "never slept";
  for (const char* function : {"InitializeWinIo", "GetSMBiosInfo", "ShutdownWinIo"}) {
    EXPECT_EQ(p.Calls(function), 0) << function;
  }
  EXPECT_EQ(p.OpenKeyCount(), 0) << "every registry key closed again";
  return preview;
}

template <typename T>
std::optional<T> ValueOf(const ReadResult<T>& result) {
  const T* value = std::get_if<T>(&result);
  return value != nullptr ? std::optional<T>(*value) : std::nullopt;
}

std::string Narrow(const std::wstring& text) { return fake::Narrow(text); }

struct PlanCase {
  const char* name;
  Arrange arrange;
  std::wstring folder;
  std::wstring sysWow64Path;
  const wchar_t* label;
  int bits;
  std::optional<ProgramFact> tool;  // none: the driver probe
  ProgramFact setup;
};

// The launcher itself starts just the plan's programs, whatever the files.
void ExpectLauncherStarts(const PlanCase& c) {
  const LauncherRun run = RunLauncher(c.arrange);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.normal, std::vector<std::string>{Narrow(c.setup.relativePath)});
  const std::vector<std::string> tools =
      c.tool ? std::vector<std::string>(2, Narrow(c.tool->relativePath))
             : std::vector<std::string>();
  EXPECT_EQ(run.minimized, tools) << "the tool probe starts its tool twice without a model";
}

void ExpectPlan(const PlanCase& c) {
  SCOPED_TRACE(c.name);
  const Preview preview = PreviewOf(c.arrange, c.folder);
  EXPECT_EQ(preview.sysWow64Path, c.sysWow64Path);
  const auto label = ValueOf(preview.label);
  EXPECT_EQ(label ? LabelText(*label) : L"none", c.label);
  EXPECT_EQ(preview.bits, c.bits);
  EXPECT_EQ(preview.plan, (PlanFact{c.tool, c.setup}));
  EXPECT_EQ(ExitCode(preview), 0);
  ExpectLauncherStarts(c);
}

TEST(MakePreview, NamesTheLaunchersPlanAndItsFullPaths) {
  const PlanCase cases[] = {
      {"64-bit Windows 11, from a disc's root",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.SetPath(L"D:\\res\\Drassil.exe", PathState::File);
         p.SetPath(L"D:\\Kestrin_64.exe", PathState::File);
       },
       L"D:\\",
       kSysWow64,
       L"WIN11",
       64,
       ProgramFact{L"res\\Drassil.exe", L"D:\\res\\Drassil.exe", true},
       {L"Kestrin_64.exe", L"D:\\Kestrin_64.exe", true}},
      {"Windows 11 without SysWOW64 still takes the 64-bit plan",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetPath(L"C:\\Disc Kestrin\\Kestrin_64.exe", PathState::File);
       },
       L"C:\\Disc Kestrin\\",
       kSysWow64,
       L"WIN11",
       32,
       ProgramFact{L"res\\Drassil.exe", L"C:\\Disc Kestrin\\res\\Drassil.exe", false},
       {L"Kestrin_64.exe", L"C:\\Disc Kestrin\\Kestrin_64.exe", true}},
      {"64-bit Windows 10, from a disc without a drive letter",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.SetPath(kVolume + L"res\\Quorvel.exe", PathState::File);
         p.SetPath(kVolume + L"Kestrin_64.exe", PathState::File);
       },
       kVolume,
       kSysWow64,
       L"WIN10",
       64,
       ProgramFact{L"res\\Quorvel.exe", kVolume + L"res\\Quorvel.exe", true},
       {L"Kestrin_64.exe", kVolume + L"Kestrin_64.exe", true}},
      {"32-bit Windows 10 probes with the driver",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(L"D:\\Kestrin_32.exe", PathState::File);
       },
       L"D:\\",
       kSysWow64,
       L"WIN10",
       32,
       std::nullopt,
       {L"Kestrin_32.exe", L"D:\\Kestrin_32.exe", true}},
      {"SysWOW64 as a file is no folder",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(kSysWow64, PathState::File);
       },
       L"D:\\",
       kSysWow64,
       L"WIN10",
       32,
       std::nullopt,
       {L"Kestrin_32.exe", L"D:\\Kestrin_32.exe", false}},
      {"an unset systemroot tests \\SysWOW64",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetEnvironment(L"systemroot", L"");
         p.SetPath(L"\\SysWOW64", PathState::Folder);
       },
       L"D:\\",
       L"\\SysWOW64",
       L"WIN10",
       64,
       ProgramFact{L"res\\Quorvel.exe", L"D:\\res\\Quorvel.exe", false},
       {L"Kestrin_64.exe", L"D:\\Kestrin_64.exe", false}},
      {"a folder named like a program is no program, nor is one that can't be read",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetPath(kSysWow64, PathState::Folder);
         p.SetPath(L"D:\\res\\Drassil.exe", PathState::Folder);
         p.SetPath(L"D:\\Kestrin_64.exe", PathState::Unreadable);
       },
       L"D:\\",
       kSysWow64,
       L"WIN11",
       64,
       ProgramFact{L"res\\Drassil.exe", L"D:\\res\\Drassil.exe", false},
       {L"Kestrin_64.exe", L"D:\\Kestrin_64.exe", false}},
  };
  for (const auto& c : cases) ExpectPlan(c);
}

struct EndingCase {
  const char* name;
  Arrange arrange;
  Ending ending;
  std::wstring message;  // of the fatal-error message, if any
  bool labelled;
};

void ExpectLauncherEnds(const EndingCase& c, const Preview& preview) {
  const LauncherRun run = RunLauncher(c.arrange);
  EXPECT_EQ(ExitCode(preview), run.exitCode);
  const ErrorFact* fatal = FatalError(preview);
  const std::vector<std::string> fatalShown =
      fatal != nullptr ? std::vector<std::string>{fatal->description} : std::vector<std::string>();
  EXPECT_EQ(run.fatal, fatalShown);
  if (c.ending != Ending::RunsPlan) {
    EXPECT_EQ(run.events, 1 + run.fatal.size()) << "the gate and the fatal box only";
  }
}

// Whatever the ending, the rest is still reported.
void ExpectTheRest(const EndingCase& c, const Preview& preview) {
  EXPECT_EQ(std::holds_alternative<EditionLabel>(preview.label), c.labelled);
  EXPECT_EQ(preview.plan.has_value(), c.labelled);
  EXPECT_EQ(preview.sysWow64Path, kSysWow64);
  EXPECT_EQ(preview.systemRoot, L"C:\\Windows");
  ASSERT_EQ(preview.registry.size(), 5U);
  EXPECT_EQ(preview.registry[0].text, L"WinNT");
}

void ExpectEnding(const EndingCase& c) {
  SCOPED_TRACE(c.name);
  const Preview preview = PreviewOf(c.arrange, L"D:\\");
  EXPECT_EQ(EndingOf(preview), c.ending);
  const ErrorFact* fatal = FatalError(preview);
  EXPECT_EQ(fatal != nullptr ? fatal->message : L"", c.message);
  ExpectLauncherEnds(c, preview);
  ExpectTheRest(c, preview);
}

TEST(MakePreview, EndsWhereTheLauncherEnds) {
  const EndingCase cases[] = {
      {"a plain run", [](FakePlatform& p) { Windows11(p); }, Ending::RunsPlan, L"", true},
      {"Ostrel.dll missing",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveLibrary("Ostrel.dll");
       },
       Ending::Fatal,
       L"Ostrel.dll could not be loaded.\n\nWindows error 126: The specified module could not be "
       L"found.",
       false},
      {"an Ostrel.dll function the classifier calls is missing",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveFunction("GetMinorVersion");
       },
       Ending::Fatal,
       L"Ostrel.dll: GetMinorVersion not found.\n\nWindows error 127: The specified procedure "
       L"could not be found.",
       false},
      {"an Ostrel.dll function only Windows 9x needs is missing",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveFunction("GetBuildNumber");
       },
       Ending::RunsPlan, L"", true},
      {"WinIo.dll missing fails the gate",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveLibrary("WinIo.dll");
       },
       Ending::Fatal,
       L"WinIo.dll could not be loaded.\n\nWindows error 126: The specified module could not be "
       L"found.",
       true},
      {"a closed gate",
       [](FakePlatform& p) {
         Windows11(p);
         p.Script("IsAccessToNTServiceAllowed", {0x10000});
       },
       Ending::EndsSilently, L"", true},
      {"a closed gate comes before a missing Ostrel.dll",
       [](FakePlatform& p) {
         Windows11(p);
         p.Script("IsAccessToNTServiceAllowed", {0});
         p.RemoveLibrary("Ostrel.dll");
       },
       Ending::EndsSilently, L"", false},
  };
  for (const auto& c : cases) ExpectEnding(c);
}

TEST(MakePreview, ReportsEveryInputAsTheLauncherReadsIt) {
  const Preview preview = PreviewOf(
      [](FakePlatform& p) {
        Windows11(p);
        p.Script("GetBuildNumber", {22631});
        p.SetDword(fake::kCurrentVersionKey, "CurrentMajorVersionNumber", 10);
        p.SetText(fake::kCurrentVersionKey, "ProductName", "Windows 10 Pro  ");
        p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7");
        p.SetPath(kSysWow64, PathState::Folder);
      },
      L"D:\\");
  // GetBuildNumber is called for the report though NT's rules never read it.
  const std::vector<std::optional<std::int32_t>> numbers = {
      ValueOf(preview.gate), ValueOf(preview.platformId), ValueOf(preview.majorVersion),
      ValueOf(preview.minorVersion), ValueOf(preview.buildNumber)};
  EXPECT_EQ(numbers, (std::vector<std::optional<std::int32_t>>{1, 2, 10, 0, 22631}));

  const std::wstring productOptions(fake::kProductOptionsKey.begin(),
                                    fake::kProductOptionsKey.end());
  const std::wstring currentVersion(fake::kCurrentVersionKey.begin(),
                                    fake::kCurrentVersionKey.end());
  // Raw: a DWORD as its bytes less the last, a missing value empty, spaces kept.
  const std::vector<RegistryFact> expected = {
      {productOptions, L"ProductType", L"WinNT"},
      {currentVersion, L"CurrentMajorVersionNumber", std::wstring(L"\n\0\0", 3)},
      {currentVersion, L"CurrentVersion", L""},
      {currentVersion, L"ProductName", L"Windows 10 Pro  "},
      {currentVersion, L"CurrentBuildNumber", L"22631"},
  };
  EXPECT_EQ(preview.registry, expected);
  EXPECT_EQ(preview.systemRoot, L"C:\\Windows");
  EXPECT_EQ(ValueOf(preview.sysWow64Attributes), kFileAttributeDirectory);
  EXPECT_EQ(preview.mbModel, L"VORTANEX Kestrin K7");
}

// Each of `parts`, with `around` on both sides, is in `all`.
void ExpectHolds(const std::string& all, const std::vector<std::string>& parts,
                 const std::string& around) {
  for (const std::string& part : parts) {
    std::string wanted = around;
    wanted += part;
    wanted += around;
    EXPECT_NE(all.find(wanted), std::string::npos) << wanted << "\nin\n" << all;
  }
}

// The facts of a 64-bit Windows 11 whose MBModel holds `model`.
Preview WithModel(const Arrange& model) {
  return PreviewOf(
      [&model](FakePlatform& p) {
        Windows11(p);
        p.SetPath(kSysWow64, PathState::Folder);
        p.SetPath(L"D:\\res\\Drassil.exe", PathState::File);
        model(p);
      },
      L"D:\\");
}

TEST(FormatPreview, ShowsTextsExactlyAndSafely) {
  struct Case {
    const char* name;
    Arrange model;
    std::string text;  // the MBModel line's value
    std::string json;  // the mbmodel object
  };
  const Case cases[] = {
      {"unset", [](FakePlatform&) {}, "\"\" (0 characters)", R"({"text": "", "length": 0})"},
      {"spaces kept", [](FakePlatform& p) { p.SetText(kVortanex, "MBModel", " K7  "); },
       "\" K7  \" (5 characters)", R"({"text": " K7  ", "length": 5})"},
      {"a tab and a line break",
       [](FakePlatform& p) { p.SetText(kVortanex, "MBModel", "K7\tboard\r\n"); },
       "\"K7\\x09board\\x0D\\x0A\" (10 characters)", R"({"text": "K7\tboard\r\n", "length": 10})"},
      {"a number as its raw bytes", [](FakePlatform& p) { p.SetDword(kVortanex, "MBModel", 10); },
       "\"\\x0A\\x00\\x00\" (3 characters)", R"({"text": "\n\u0000\u0000", "length": 3})"},
      {"DEL and a C1 control",
       [](FakePlatform& p) { p.SetText(kVortanex, "MBModel", "a\x7F\x85"); },
       "\"a\\x7F\\x85\" (3 characters)", R"({"text": "a\u007F\u0085", "length": 3})"},
      {"quotes and backslashes",
       [](FakePlatform& p) { p.SetText(kVortanex, "MBModel", "K7 \"R\\2\""); },
       "\"K7 \"R\\2\"\" (8 characters)", R"({"text": "K7 \"R\\2\"", "length": 8})"},
      {"non-ASCII as UTF-8, counted in characters",
       [](FakePlatform& p) { p.SetText(kVortanex, "MBModel", "K\xDCstrin \xE6"); },
       "\"K\xC3\x9Cstrin \xC3\xA6\" (9 characters)",
       "{\"text\": \"K\xC3\x9Cstrin \xC3\xA6\", \"length\": 9}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Preview preview = WithModel(c.model);
    ExpectHolds(FormatText(preview), {"MBModel      " + c.text}, "\n");
    ExpectHolds(FormatJson(preview), {", \"mbmodel\": " + c.json + ", "}, "");
  }
}

TEST(FormatPreview, JsonKeepsItsKeys) {
  Preview preview = WithModel([](FakePlatform& p) {
    p.SetText(fake::kCurrentVersionKey, "CurrentVersion", "6.3");
    p.SetText(kVortanex, "MBModel", "K7");
  });
  preview.previewBits = 32;
  EXPECT_EQ(
      FormatJson(preview),
      R"({"folder": "D:\\", "preview_bits": 32, )"
      R"("gate": {"result": 1, "open": true, "error": null}, )"
      R"("ostrel": {"platform_id": 2, "major": 10, "minor": 0, "build_number": 0, "error": null}, )"
      R"("registry": [)"
      R"({"key": "SYSTEM\\CurrentControlSet\\Control\\ProductOptions", "name": "ProductType", "text": "WinNT", "length": 5}, )"
      R"({"key": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "name": "CurrentMajorVersionNumber", "text": "", "length": 0}, )"
      R"({"key": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "name": "CurrentVersion", "text": "6.3", "length": 3}, )"
      R"({"key": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "name": "ProductName", "text": "Windows 10 Pro", "length": 14}, )"
      R"({"key": "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "name": "CurrentBuildNumber", "text": "22631", "length": 5}], )"
      R"("systemroot": "C:\\Windows", )"
      R"("syswow64": {"path": "C:\\Windows\\SysWOW64", "attributes": 16, "error": null}, )"
      R"("label": "WIN11", "label_error": null, "bits": 64, )"
      R"("plan": {"probe": "tool", "tool": "res\\Drassil.exe", "tool_path": "D:\\res\\Drassil.exe", "tool_present": true, )"
      R"("setup": "Kestrin_64.exe", "setup_path": "D:\\Kestrin_64.exe", "setup_present": false}, )"
      R"("mbmodel": {"text": "K7", "length": 2}, "outcome": "runs_plan", "fatal": null})"
      "\n");
}

TEST(FormatPreview, StatesTheDriverProbeAndTheEnding) {
  struct Case {
    const char* name;
    Arrange arrange;
    std::vector<std::string> text;  // lines the text holds
    std::vector<std::string> json;  // parts the JSON holds
  };
  const Case cases[] = {
      {"the driver probe",
       [](FakePlatform& p) {
         Windows10(p);
         p.SetPath(L"D:\\Kestrin_32.exe", PathState::File);
       },
       {"probe        driver: WinIo.dll's InitializeWinIo and GetSMBiosInfo",
        "setup        Kestrin_32.exe at D:\\Kestrin_32.exe: present",
        "outcome      the launcher would run the probe, then start Kestrin_32.exe"},
       {R"("plan": {"probe": "driver", "tool": null, "tool_path": null, "tool_present": null, )"
        R"("setup": "Kestrin_32.exe", "setup_path": "D:\\Kestrin_32.exe", "setup_present": true})",
        R"("syswow64": {"path": "C:\\Windows\\SysWOW64", "attributes": null, "error": {"number": 2, )"
        R"("description": "C:\\Windows\\SysWOW64 could not be examined", )"
        R"("message": "C:\\Windows\\SysWOW64 could not be examined.\n\nWindows error 2"}})",
        R"("outcome": "runs_plan", "fatal": null})"}},
      {"a missing tool",
       [](FakePlatform& p) {
         Windows11(p);
         p.SetPath(L"D:\\Kestrin_64.exe", PathState::File);
       },
       {"tool         res\\Drassil.exe at D:\\res\\Drassil.exe: missing",
        "             but a missing program can't be started: that would end the launcher"},
       {R"("tool_present": false)"}},
      {"Ostrel.dll missing",
       [](FakePlatform& p) {
         Windows11(p);
         p.RemoveLibrary("Ostrel.dll");
       },
       {"Ostrel.dll   GetPlatformId = error 126: Ostrel.dll could not be loaded",
        "edition      error 126: Ostrel.dll could not be loaded",
        "probe        none without an edition",
        "outcome      the launcher would show its fatal-error message and end with exit code 1:",
        "             Ostrel.dll could not be loaded.", "",
        "             Windows error 126: The specified module could not be found."},
       {R"("label": null, "label_error": {"number": 126, )", R"("plan": null, )",
        R"("outcome": "fatal", "fatal": {"number": 126, "description": "Ostrel.dll could not be )"
        R"(loaded", "message": "Ostrel.dll could not be loaded.\n\nWindows error 126: The )"
        R"(specified module could not be found."}})"}},
      {"a closed gate",
       [](FakePlatform& p) {
         Windows11(p);
         p.Script("IsAccessToNTServiceAllowed", {-65536});
       },
       {"gate         IsAccessToNTServiceAllowed = -65536 (0xFFFF0000): closed, its low 16 bits "
        "are 0",
        "outcome      the launcher would end silently at the privilege gate"},
       {R"("gate": {"result": -65536, "open": false, "error": null})", R"("label": "WIN11")",
        R"("outcome": "ends_silently", "fatal": null})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Preview preview = PreviewOf(c.arrange, L"D:\\");
    ExpectHolds(FormatText(preview), c.text, "\n");
    ExpectHolds(FormatJson(preview), c.json, "");
  }
}

}  // namespace
}  // namespace launcher::preview
