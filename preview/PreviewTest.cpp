/*
 * Drives the preview over fake Windows systems and compares the facts it collects, and the text,
 * JSON and HTML made from them, with expected pieces. A test arranges the fake platform, lets
 * MakePreview predict the run on it, and then formats the result. PreviewOf does this where no
 * disc list is needed; the file list test builds its FakeDrySystem itself, to fill the disc and
 * set the list first. ExpectHolds looks for fragments, so a report may grow around them but not
 * within them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/FakePlatform.h"
#include "platform/fake/SampleSystems.h"
#include "preview/DrySystemFake.h"
#include "preview/Facts.h"
#include "preview/HtmlReport.h"
#include "preview/JsonReport.h"
#include "preview/TextReport.h"
#include "preview/Words.h"

namespace launcher::preview {

// GoogleTest finds this by argument-dependent lookup, so it must stay in RegistryFact's own
// namespace and not move into the unnamed one below. PrintToString shows a value that was not
// reached as well as a text.
void PrintTo(const RegistryFact& value, std::ostream* os) {
  *os << fake::Narrow(value.key) << "\\" << fake::Narrow(value.name) << " = "
      << testing::PrintToString(value.text);
}

namespace {

using fake::FakePlatform;
using fake::PathState;
using fake::Windows10;
using fake::Windows11;

// `arrange` sets up the fake's reads before MakePreview runs. `refused` names programs whose start
// fails, each with its Windows error; by default there are none. The Preview returned outlives the
// fake system it was made from.
Preview PreviewOf(const Arrange& arrange, const std::vector<Refused>& refused = {},
                  bool elevated = true) {
  FakeDrySystem dry(refused);
  arrange(dry.reads);
  return MakePreview(dry.system, FolderSource::CdDrive, elevated);
}

// Unwraps two layers: whether the run reached the read, and whether the read gave a value or an
// error. Both failures come back as nullopt, so a test that must tell them apart can't use this.
template <typename T>
std::optional<T> ValueOf(const Reached<ReadResult<T>>& result) {
  const T* value = result ? std::get_if<T>(&*result) : nullptr;
  return value != nullptr ? std::optional<T>(*value) : std::nullopt;
}

TEST(MakePreview, ReportsEveryInputAsTheLauncherReadsIt) {
  const Preview preview = PreviewOf([](FakePlatform& p) {
    Windows11(p);
    // This build number and the CurrentMajorVersionNumber below are available yet expected as
    // nullopt: they show that a value is reported because the run read it, not because the system
    // holds it.
    p.Script("GetBuildNumber", {22631});
    p.SetDword(fake::kCurrentVersionKey, "CurrentMajorVersionNumber", 10);
    p.SetText(fake::kCurrentVersionKey, "ProductName", "Windows 10 Pro  ");
    p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7");
    p.SetPath(kSysWow64, PathState::Folder);
  });
  // Only what the run read: NT's rules never ask for the build number, nor
  // for the version values when the product name and build decide.
  const std::vector<std::optional<std::int32_t>> numbers = {
      ValueOf(preview.gate), ValueOf(preview.platformId), ValueOf(preview.majorVersion),
      ValueOf(preview.minorVersion), ValueOf(preview.buildNumber)};
  // In the order of `numbers`: the gate's 1, platform 2 (NT), version 10.0, and the build number
  // that was never asked for.
  EXPECT_EQ(numbers, (std::vector<std::optional<std::int32_t>>{1, 2, 10, 0, std::nullopt}));

  // RegistryFact holds its key as wide text, so the fake's keys are copied over character by
  // character.
  const std::wstring productOptions(fake::kProductOptionsKey.begin(),
                                    fake::kProductOptionsKey.end());
  const std::wstring currentVersion(fake::kCurrentVersionKey.begin(),
                                    fake::kCurrentVersionKey.end());
  // Raw: spaces kept; a value the run never read is not reached.
  const std::vector<RegistryFact> expected = {
      {productOptions, L"ProductType", L"WinNT"},
      {currentVersion, L"CurrentMajorVersionNumber", std::nullopt},
      {currentVersion, L"CurrentVersion", std::nullopt},
      {currentVersion, L"ProductName", L"Windows 10 Pro  "},
      {currentVersion, L"CurrentBuildNumber", L"22631"},
  };
  // Compares count and order as well as content, so another reported value needs its own row in
  // `expected`, at its place.
  EXPECT_EQ(preview.registry, expected);
  EXPECT_EQ(preview.systemRoot, L"C:\\Windows");
  EXPECT_EQ(ValueOf(preview.sysWow64Attributes), kFileAttributeDirectory);
  EXPECT_EQ(preview.mbModel, L"VORTANEX Kestrin K7");
}

// Each of `parts`, with `around` on both sides, is in `all`.
void ExpectHolds(const std::string& all, const std::vector<std::string>& parts,
                 const std::string& around) {
  // With a newline as `around`, a part has to be whole lines; with an empty one it may lie
  // anywhere. A report's first line has no newline before it and so can't be matched the first
  // way. Each search starts from the beginning, so the order of `parts` is not checked.
  for (const std::string& part : parts) {
    std::string wanted = around;
    wanted += part;
    wanted += around;
    EXPECT_NE(all.find(wanted), std::string::npos) << wanted << "\nin\n" << all;
  }
}

// The facts of a 64-bit Windows 11 whose MBModel holds `model`.
Preview WithModel(const Arrange& model) {
  // The capture by reference holds because PreviewOf calls the lambda before it returns.
  return PreviewOf([&model](FakePlatform& p) {
    Windows11(p);
    p.SetPath(kSysWow64, PathState::Folder);
    p.SetPath(L"D:\\res\\Drassil.exe", PathState::File);
    // Runs last, so a row can add to the system set up above or override it.
    model(p);
  });
}

TEST(FormatPreview, ShowsTextsExactlyAndSafely) {
  struct Case {
    const char* name;
    Arrange model;
    std::string text;  // the MBModel line's value
    std::string json;  // the mbmodel object
  };
  // Lengths count characters, not bytes or escapes: K7, a tab, board, CR and LF make 2 + 1 + 5 + 2
  // = 10, and the nine characters of the last row take eleven bytes in UTF-8. The DWORD 10 is the
  // bytes 0A 00 00 00, of which the first three show as text.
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
    // The newlines around it make the value the end of its line, so a CR or LF left unescaped in
    // the model would break the match.
    ExpectHolds(FormatText(preview), {"MBModel      " + c.text}, "\n");
    // The commas pin the object as one member between two others, with nothing added to it.
    ExpectHolds(FormatJson(preview), {", \"mbmodel\": " + c.json + ", "}, "");
  }
}

TEST(FormatPreview, ShowsTheListAsTheRunsChecksFoundIt) {
  struct Row {
    const char* name;
    DiscList list;
    std::vector<std::string> json;
    std::vector<std::string> text;
  };
  // Fragments break off inside long digests and resume near their end, so a digest's middle is
  // compared only where it is spelled out, as for WinIo.dll. Each fragment is searched for by
  // itself; what ties a verdict to its file is a fragment that also holds the next file's path.
  const Row rows[] = {
      {"setup program changed",
       ListedDisc(),
       {R"("file_list": {"damaged": null, "files": [{"path": "WinIo.dll", "size": 1000, )"
        R"("sha256": "0100000000000000000000000000000000000000000000000000000000000000", )"
        R"("found": "matches", "error": null}, )",
        R"({"path": "Kestrin_64.exe", "size": 1002, "sha256": "03000000)",
        R"(", "found": "differs", "error": null}, {"path": "Kestrin_32.exe", )",
        R"("found": "not_reached", "error": null}, {"path": "res\\Quorvel.exe", )"},
       {"file list    Launcher.exe's, each file as the runs' checks found it:\n"
        "             WinIo.dll: 1000 bytes, SHA-256 01000000",
        "             Kestrin_64.exe: 1002 bytes, SHA-256 03000000", "0000: differs\n",
        "0000: not reached by the run\n"}},
      {"a damaged list",
       DamagedList{"its slot holds no list the launcher reads"},
       {R"("file_list": {"damaged": "its slot holds no list the launcher reads", )"
        R"("files": []}, "mbmodel")"},
       {"file list    damaged (its slot holds no list the launcher reads): the "
        "launcher stops at its first check\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDrySystem dry;
    Windows11(dry.reads);
    // The folder makes this a 64-bit system, whose setup program is Kestrin_64.exe. No run comes
    // to Kestrin_32.exe, which is why the first row expects it as not reached.
    dry.reads.SetPath(kSysWow64, PathState::Folder);
    dry.reads.SetText(kVortanex, "MBModel", "K7");
    // Kestrin_64.exe is the changed file. Both rows get this same disc; only the list set below
    // differs, and a damaged one shows no files at all.
    PutListedDisc(dry.files, {L"Kestrin_64.exe", L"", L"", 0, 0});
    dry.system.list = row.list;
    const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true);
    ExpectHolds(FormatJson(preview), row.json, "");
    ExpectHolds(FormatText(preview), row.text, "");
  }
}

TEST(FormatPreview, JsonKeepsItsKeysAndTheFirstBranchsEnding) {
  // Refusing the setup program with error 2 gives the first branch a fatal ending, so the fields
  // for a failure are filled as well as those for the plan.
  const Preview preview = PreviewOf(
      [](FakePlatform& p) {
        Windows10(p);
        p.SetPath(kSysWow64, PathState::Folder);
        p.SetText(kVortanex, "MBModel", "K7");
      },
      {{L"Kestrin_64.exe", 2}});
  // Each part as the JSON holds it, the first branch's steps around its
  // failed start in full.
  const std::string head = R"({"folder": "D:\\", "folder_source": "cd_drive", "preview_bits": )";
  // `head` stops before the value of preview_bits and this resumes after it, because that number
  // is the test program's own bitness.
  const std::string gate =
      R"(, "elevated": true, "windows": {"major": 10, "minor": 0, "machine": "x64"}, )"
      R"("gate": {"result": 1, "open": true, "error": null}, )";
  // Runs unbroken from the file list to the start of the setup program, so a key added, dropped or
  // moved in between fails the test. The times follow from one wait: the tool starts at 0 ms, the
  // wait takes 1000 ms, and the read and the setup program's start both fall at 1000 ms.
  const std::string firstPass =
      R"("file_list": null, "mbmodel": {"text": "K7", "length": 2}, "label": "WIN10", )"
      R"("label_error": null, )"
      R"("bits": 64, "plan": {"probe": "tool", "tool": "res\\Quorvel.exe", )"
      R"("tool_path": "D:\\res\\Quorvel.exe", "setup": "Kestrin_64.exe", )"
      R"("setup_path": "D:\\Kestrin_64.exe"}, "not_reached": [], )"
      R"("branches": [{"name": "model-at-first-read", )"
      R"("title": "the tool records the model before the first read", "steps": [)"
      R"({"ms": 0, "step": "gate", "result": 1, "open": true, "assumed": false}, )"
      R"({"ms": 0, "step": "label", "label": "WIN10"}, {"ms": 0, "step": "bits", "bits": 64}, )"
      R"({"ms": 0, "step": "start", "program": "res\\Quorvel.exe", "path": "D:\\res\\Quorvel.exe", )"
      R"("command_line": "\"D:\\res\\Quorvel.exe\"", "mode": "minimized", "show": 2, "folder": "D:\\"}, )"
      R"({"ms": 0, "step": "wait", "wait_ms": 1000}, )"
      R"({"ms": 1000, "step": "read", "value": "MBModel", "text": "K7"}, )"
      R"({"ms": 1000, "step": "start", "program": "Kestrin_64.exe", )";
  // The refused start's error 2 returns as the step's number, at the same 1000 ms as the start:
  // failing takes no time on the timeline.
  const std::string failed =
      R"({"ms": 1000, "step": "failed", "what": "Kestrin_64.exe", "number": 2, )"
      R"("description": "Kestrin_64.exe could not be started"}, {"ms": 1000, "step": "resume"}, )";
  // The bracket closes the first branch's steps, so this pins both how that branch ends and that
  // model-never comes next. The exit falls at 2000 ms, 1000 ms after the failure.
  const std::string secondBranch =
      R"({"ms": 2000, "step": "exit", "code": 1}], "ending": "fatal", "exit_code": 1}, )"
      R"({"name": "model-never", )";
  // After the branches, the object states the first branch's ending again at its top level, with
  // the message in full and the summary. The closing brace and the newline belong to the expected
  // text.
  const std::string ending =
      R"(], "outcome": "fatal", "exit_code": 1, "fatal": {"number": 2, )"
      R"("description": "Kestrin_64.exe could not be started", "message": )"
      R"("Kestrin_64.exe could not be started.\n\nWindows error 2: The system cannot find )"
      R"(the file specified."}, "summary": "if the tool records the model before the )"
      R"(first read: WIN10 64-bit: res\\Quorvel.exe minimized at 0 ms, )"
      R"(then Kestrin_64.exe normal at 1000 ms, then the fatal-error message at 2000 ms )"
      R"((Kestrin_64.exe could not be started); exit code 1"})"
      "\n";
  ExpectHolds(FormatJson(preview), {head, gate, firstPass, failed, secondBranch, ending}, "");
}

TEST(FormatPreview, TextStartsWithTheSummaryAndSaysWhatElevationChanges) {
  const Preview preview = PreviewOf(
      [](FakePlatform& p) {
        Windows11(p);
        p.SetPath(kSysWow64, PathState::Folder);
        // The gate's answer to this process is 0, closed. As the preview is also not elevated, the
        // run is predicted both ways: opened, as for the elevated launcher, and closed.
        p.Script("IsAccessToNTServiceAllowed", {0});
      },
      {}, false);
  const std::string text = FormatText(preview);
  // Compared apart from the lines below, since no newline comes before it for ExpectHolds to
  // match.
  EXPECT_EQ(text.substr(0, text.find('\n')), Summary(preview));
  // The summary tells the first branch only, with its conditions from the outside in: first the
  // gate, then the model. MBModel is unset on this system, so the recorded model is the branch's
  // assumption and not something read here.
  EXPECT_EQ(Summary(preview),
            "LauncherPreview is not elevated, so the gate is a branch; if the gate opens, as it "
            "does elevated, and the tool records the model before the first read: WIN11 64-bit: "
            "res\\Drassil.exe minimized at 0 ms, then Kestrin_64.exe normal at 1000 ms; exit "
            "code 0");
  // These are whole lines, column padding included. The times are right-aligned: the 0 after 17
  // spaces ends in the same column as the 1000 after 14.
  ExpectHolds(
      text,
      {"elevated     no", "Windows      10.0 x64, as each program's file is judged for it",
       std::string("             Launcher.exe asks to run elevated: the privilege gate's ") +
           "answer here is yours,",
       std::string("gate         IsAccessToNTServiceAllowed = 0 (0x00000000): closed, ") +
           "its low 16 bits are 0",
       std::string("if           the gate opens, as it does elevated, and the tool never ") +
           "records the model:",
       "                 0 ms  privilege gate: assumed open, as for the elevated launcher",
       "              1000 ms  read MBModel = \"\" (0 characters)",
       std::string("if           the gate opens, as it does elevated, and the tool ") +
           "records the model before the first read:",
       "if           the gate stays closed, as it does for you:",
       std::string("             if the gate stays closed, as it does for you: the ") +
           "privilege gate is closed, the launcher ends silently; exit code 0"},
      "\n");
}

TEST(FormatPreview, AccessDeniedToAPreviewNotElevatedMayDifferElevated) {
  // The second and third rows each change one thing from the first, the elevation or the error.
  // The hint therefore needs both: access denied (5), and a preview that is not elevated.
  const struct {
    const char* name;
    std::uint32_t error;
    bool elevated;
    bool mayDiffer;
  } cases[] = {
      {"denied, not elevated", 5, false, true},
      {"denied, elevated: as the launcher sees it", 5, true, false},
      {"missing, not elevated: the same elevated", 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Preview preview = PreviewOf(
        [](FakePlatform& p) {
          Windows10(p);
          p.SetPath(kSysWow64, PathState::Folder);
        },
        {{L"Kestrin_64.exe", c.error}}, c.elevated);
    // Presence is compared with the expectation, so a hint shown where it doesn't belong fails
    // too.
    EXPECT_EQ(Summary(preview).find("which may differ elevated") != std::string::npos, c.mayDiffer)
        << Summary(preview);
  }
}

TEST(FormatPreview, HtmlDrawsOneTimelineForEachBranch) {
  // Without a SysWOW64 folder the setup program is Kestrin_32.exe, and the plan is the driver
  // probe, so the marks looked for below are InitializeWinIo and that program.
  const Preview preview = PreviewOf(Windows10);
  // The scale can be checked by hand: 3000 ms at 0.273333 pixels each is 820 pixels, so a plot
  // that begins at 150 ends at 970.
  const std::string html = FormatHtml(preview);
  std::size_t svgs = 0;
  // Searching from `at + 1` steps past the tag just counted; from `at` the loop would find it
  // again without end.
  for (std::size_t at = html.find("<svg"); at != std::string::npos;
       at = html.find("<svg", at + 1)) {
    ++svgs;
  }
  EXPECT_EQ(svgs, preview.branches.size());
  // The axis of the report's timelines: 3000 ms on a 1000 ms scale from 0.
  ExpectHolds(
      html,
      {R"( data-axis-start-ms="0.000" data-axis-end-ms="3000.000" data-px-per-ms="0.273333" )"
       R"(data-plot-left="150" )",
       R"(<g class="wait" data-start-ms="0.000" data-wait-ms="1000" data-span-ms="">)",
       R"(<g class="mark" data-kind="setup" data-lane="setup" data-label="Kestrin_32.exe" data-ms="3000.000">)",
       R"(<g class="mark" data-kind="probe" data-lane="winio" data-label="InitializeWinIo" data-ms="1000.000">)"},
      "");
  // A src attribute would make the page load something from outside itself.
  EXPECT_EQ(html.find("src="), std::string::npos) << "self-contained";
}

}  // namespace
}  // namespace launcher::preview
