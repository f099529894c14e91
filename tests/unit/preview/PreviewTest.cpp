/*
 * Runs the preview against scripted Windows reads and a faked disc, then checks the facts it
 * gathers and how they are shown as text, JSON and HTML. Helpers such as PreviewOf arrange the
 * fakes first and then call MakePreview, whose result goes to the formatters. JSON is parsed back
 * and compared as values, while text and HTML are searched for fragments. Because the launcher's
 * run can depend on answers the preview cannot know, a preview holds several branches, and the
 * tests check their steps, endings and summary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "launcher/FileList.h"
#include "preview/Facts.h"
#include "preview/HtmlReport.h"
#include "preview/JsonReport.h"
#include "preview/TextReport.h"
#include "preview/Words.h"
#include "tests/doubles/DrySystemFake.h"
#include "tests/doubles/FakePlatform.h"
#include "tests/doubles/SampleSystems.h"

namespace launcher::preview {

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so it stands before that namespace opens.
void PrintTo(const RegistryFact& value, std::ostream* os) {
  *os << fake::Narrow(value.key) << "\\" << fake::Narrow(value.name) << " = "
      << testing::PrintToString(value.text);
}

namespace {

using fake::FakePlatform;
using fake::PathState;
using fake::Windows10;
using fake::Windows11;
using Json = nlohmann::ordered_json;

// Builds the preview of one faked PC. `refused` names the programs whose start fails and the
// Windows error each fails with; `arrange` has to fill in the reads before MakePreview runs, since
// the facts are taken during that call.
Preview PreviewOf(const Arrange& arrange, const std::vector<Refused>& refused = {},
                  bool elevated = true) {
  FakeDrySystem dry(refused);
  arrange(dry.reads);
  return MakePreview(dry.system, FolderSource::CdDrive, elevated);
}

// Gives the value only when the read was reached and succeeded. A read that never happened and one
// that ended in an error both come back as nullopt, so a test that must tell them apart cannot use
// this.
template <typename T>
std::optional<T> ValueOf(const Reached<ReadResult<T>>& result) {
  const T* value = result ? std::get_if<T>(&*result) : nullptr;
  return value != nullptr ? std::optional<T>(*value) : std::nullopt;
}

TEST(MakePreview, ReportsEveryInputAsTheLauncherReadsIt) {
  const Preview preview = PreviewOf([](FakePlatform& p) {
    Windows11(p);
    // Scripted although the run should not ask for it: the expected build number below is nullopt,
    // so a needless call would show up as 22631.
    p.Script("GetBuildNumber", {22631});
    // Set for the same reason: the registry fact for this value is expected to be nullopt, not 10.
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
  // The gate's answer is 1, the platform 2 and the version 10.0; the build number was not reached.
  EXPECT_EQ(numbers, (std::vector<std::optional<std::int32_t>>{1, 2, 10, 0, std::nullopt}));

  // The fake's keys are narrow and the facts' keys wide. Copying character by character widens
  // them correctly because they are plain ASCII.
  const std::wstring productOptions(fake::kProductOptionsKey.begin(),
                                    fake::kProductOptionsKey.end());
  const std::wstring currentVersion(fake::kCurrentVersionKey.begin(),
                                    fake::kCurrentVersionKey.end());
  // Raw: spaces kept; a value the run never read is not reached.
  constexpr auto kOwn = RegistryView::Own;
  // Compared as a vector, so the order of the facts counts as well as their contents.
  const std::vector<RegistryFact> expected = {
      {productOptions, L"ProductType", kOwn, L"WinNT"},
      {currentVersion, L"CurrentMajorVersionNumber", kOwn, std::nullopt},
      {currentVersion, L"CurrentVersion", kOwn, std::nullopt},
      {currentVersion, L"ProductName", kOwn, L"Windows 10 Pro  "},
      {currentVersion, L"CurrentBuildNumber", kOwn, L"22631"},
  };
  EXPECT_EQ(preview.wow64, false);
  EXPECT_EQ(preview.registry, expected);
  EXPECT_EQ(preview.systemRoot, L"C:\\Windows");
  EXPECT_EQ(ValueOf(preview.sysWow64Attributes), kFileAttributeDirectory);
  EXPECT_EQ(preview.mbModel, L"VORTANEX Kestrin K7");
}

// Each of `parts`, with `around` on both sides, is in `all`.
void ExpectHolds(const std::string& all, const std::vector<std::string>& parts,
                 const std::string& around) {
  for (const std::string& part : parts) {
    // With a line break as `around`, a part must be one or more whole lines. The very first line
    // of a report has no break before it, so it cannot be matched that way; an empty `around` is a
    // plain substring search.
    std::string wanted = around;
    wanted += part;
    wanted += around;
    EXPECT_NE(all.find(wanted), std::string::npos) << wanted << "\nin\n" << all;
  }
}

// Under WOW64 the classifier's values come from the system's own view, and
// the record says so; a stale 32-bit copy shows nowhere.
Preview UpgradedInPlace() {
  return PreviewOf([](FakePlatform& p) {
    Windows11(p);
    // 0x014C is the machine code of 32-bit x86, so this makes the preview a 32-bit process on
    // 64-bit Windows.
    p.SetWow64({.processMachine = 0x014C, .isWow64Process = {}});
    // The stale copy: 19045 is a Windows 10 build, so reading this view would spoil both the label
    // WIN11 and the build 22631 that the tests expect.
    p.SetText("SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuildNumber",
              "19045");
    // MBModel is read through the program's own view, which for a 32-bit process is redirected to
    // WOW6432Node; the model is therefore put there and must be found there.
    p.SetText("SOFTWARE\\WOW6432Node\\VORTANEX", "MBModel", "VORTANEX Kestrin K7");
    p.SetPath(kSysWow64, PathState::Folder);
  });
}

TEST(MakePreview, SaysFromWhichViewEachValueWasRead) {
  const Preview preview = UpgradedInPlace();
  EXPECT_EQ(preview.wow64, true);
  EXPECT_EQ(ValueOf(preview.label), std::optional<std::wstring>(L"WIN11"));
  EXPECT_TRUE(std::ranges::all_of(preview.registry, [](const RegistryFact& value) {
    return value.view == RegistryView::Native;
  }));
  // The last fact is CurrentBuildNumber; 19045 here would mean the 32-bit copy was read.
  EXPECT_EQ(preview.registry.back().text, L"22631");
  EXPECT_EQ(preview.mbModel, L"VORTANEX Kestrin K7");
}

TEST(FormatPreview, SaysFromWhichViewEachValueWasRead) {
  const Preview preview = UpgradedInPlace();
  // Both views appear in one report: the build number from the system's own, MBModel from this
  // program's own.
  ExpectHolds(FormatText(preview),
              {"under WOW64: yes", "\"22631\" (5 characters) (the system's own view)",
               "(this program's own view)"},
              "");
  const Json json = Json::parse(FormatJson(preview));
  EXPECT_EQ(json["wow64"], true);
  EXPECT_EQ(json["registry"][0]["view"], "native");
}

// The facts of a 64-bit Windows 11 whose MBModel holds `model`.
Preview WithModel(const Arrange& model) {
  return PreviewOf([&model](FakePlatform& p) {
    Windows11(p);
    // An existing SysWOW64 folder is what makes the faked PC count as 64-bit; without it the run
    // goes to Kestrin_32.exe, as in the HTML timeline test.
    p.SetPath(kSysWow64, PathState::Folder);
    p.SetPath(L"D:\\res\\Drassil.exe", PathState::File);
    model(p);
  });
}

TEST(FormatPreview, ShowsTextsExactlyAndSafely) {
  struct Case {
    const char* name;
    Arrange model;
    std::string text;  // the MBModel line's value
    std::string json;  // the mbmodel object, as JSON means it
  };
  // The text form escapes control characters as \xNN, DEL and C1 included, but leaves quotes and
  // backslashes as they are, while JSON escapes those by its own rules. The DWORD 10 is the bytes
  // 0A 00 00 00 and shows as three characters, its last zero byte not counted. Lengths count
  // characters, not UTF-8 bytes: the non-ASCII row has 9 characters in 11 bytes.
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
    // Line breaks on both sides make this the whole MBModel line, so anything added before or
    // after the value fails the row.
    ExpectHolds(FormatText(preview), {"MBModel      " + c.text + " (this program's own view)"},
                "\n");
    // Both sides are parsed, so the way a character is escaped does not matter, only what it
    // means.
    EXPECT_EQ(Json::parse(FormatJson(preview))["mbmodel"], Json::parse(c.json));
  }
}

TEST(FormatPreview, JsonTakesBrokenTextAsTheTextDoes) {
  Preview preview = WithModel([](FakePlatform& p) { p.SetText(kVortanex, "MBModel", "K7"); });
  // A lone surrogate from the registry, a stray byte in an error's
  // description: each one U+FFFD, never an exception at the end.
  preview.mbModel = std::wstring{L'K', static_cast<wchar_t>(0xD800), L'7'};
  // Replacing the label with an error moves it to label_error in the JSON, which puts the stray
  // byte 0xFF into a string that is not valid UTF-8. The JSON library throws on such text by
  // default when it writes it out.
  preview.label = ErrorFact{5, "denied \xFF", L"m"};
  const Json json = Json::parse(FormatJson(preview));
  // The lone surrogate still counts as one character: K, U+FFFD and 7 make the length 3.
  EXPECT_EQ(json["mbmodel"], Json::parse(R"({"text": "K\uFFFD7", "length": 3})"));
  EXPECT_EQ(json["label_error"]["description"], "denied \xEF\xBF\xBD");
}

// A listed file of the fake disc as the JSON shows it: the `index`th file's
// digest starts with index + 1.
Json ListedFileJson(const char* path, int index, const char* found) {
  // Index 2 gives "03" followed by 62 zeros, the hex form of a 32-byte digest. The digits are
  // written in decimal, which equals hex only up to index 8; the list has six files.
  std::string sha256 = std::string(index < 9 ? "0" : "") + std::to_string(index + 1);
  sha256.resize(64, '0');
  return {{"path", path},
          {"size", 1000 + index},
          {"sha256", sha256},
          {"found", found},
          {"error", nullptr}};
}

TEST(FormatPreview, ShowsTheFileListAsTheRunsChecksFoundIt) {
  struct Row {
    const char* name;
    FileListReading list;
    Json json;  // the file_list object
    std::vector<std::string> text;
  };
  // On 64-bit Windows 11 the run checks WinIo.dll, Ostrel.dll, Kestrin_64.exe and res\Drassil.exe,
  // so the 32-bit setup program and the other tool stay not_reached. A damaged list has no files
  // to show, only the reason.
  const Row rows[] = {
      {"setup program changed",
       ListedDisc(),
       {{"damaged", nullptr},
        {"files",
         {ListedFileJson("WinIo.dll", 0, "matches"), ListedFileJson("Ostrel.dll", 1, "matches"),
          ListedFileJson("Kestrin_64.exe", 2, "differs"),
          ListedFileJson("Kestrin_32.exe", 3, "not_reached"),
          ListedFileJson("res\\Quorvel.exe", 4, "not_reached"),
          ListedFileJson("res\\Drassil.exe", 5, "matches")}}},
       {"file list    Launcher.exe's, each file as the runs' checks found it:\n"
        "             WinIo.dll: 1000 bytes, SHA-256 01000000",
        "             Kestrin_64.exe: 1002 bytes, SHA-256 03000000", "0000: differs\n",
        "0000: not reached by the run\n"}},
      {"a damaged file list, in the launcher's words",
       DamagedFileList{FileListDamage::kFilledMark, 2},
       {{"damaged", "its file list's filled mark is 2"}, {"files", Json::array()}},
       {"file list    damaged (its file list's filled mark is 2): the "
        "launcher stops at its first check\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeDrySystem dry;
    Windows11(dry.reads);
    dry.reads.SetPath(kSysWow64, PathState::Folder);
    dry.reads.SetText(kVortanex, "MBModel", "K7");
    // Kestrin_64.exe is the changed file in both rows; with the damaged list that makes no
    // difference, as no entry is there to hold it against.
    PutListedDisc(dry.files, {L"Kestrin_64.exe", L"", L"", 0, 0});
    dry.system.fileList = row.list;
    const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true);
    EXPECT_EQ(Json::parse(FormatJson(preview))["file_list"], row.json);
    ExpectHolds(FormatText(preview), row.text, "");
  }
}

// The `found` of each file of a file list's JSON; none for null.
std::vector<std::string> FoundOf(const Json& list) {
  std::vector<std::string> found;
  // A null list and one with no files both give an empty vector, so a row's empty expectation
  // covers either.
  if (list.is_null()) return found;
  for (const Json& file : list["files"]) found.push_back(file["found"].get<std::string>());
  return found;
}

// How often each file was held, and each file held as once.
std::map<std::string, int> HoldsOf(const fake::FakeDiscFiles& files) {
  std::map<std::string, int> holds;
  for (const auto& holding : files.Holdings()) ++holds[holding.name];
  return holds;
}
std::map<std::string, int> HeldOnce(const fake::FakeDiscFiles& files) {
  // Sets 1 where HoldsOf counts, so the two maps are equal only if no file was held twice: a
  // second hold of WinIo.dll gives 2 against 1.
  std::map<std::string, int> once;
  for (const auto& holding : files.Holdings()) once[holding.name] = 1;
  return once;
}

struct OwnListRow {
  const char* name;
  FileListReading launcherList;
  // Names the changed file first and the missing one second; an empty name changes nothing.
  ListedDiscChanges disc;
  FileListReading own;
  std::vector<std::string> launcherFound;  // empty: no file list
  std::vector<std::string> ownFound;       // empty: none of its own
  std::vector<std::string> text;
  std::vector<std::string> html;
};

// Runs one row through MakePreview with two lists: the launcher's, set on the faked system, and
// the preview's own, passed as the last argument. Both are checked against the same faked disc, so
// a difference between the two `found` columns comes from the lists alone.
void ExpectOwnFileList(const OwnListRow& row) {
  FakeDrySystem dry;
  Windows11(dry.reads);
  dry.reads.SetPath(kSysWow64, PathState::Folder);
  dry.reads.SetText(kVortanex, "MBModel", "K7");
  PutListedDisc(dry.files, row.disc);
  dry.system.fileList = row.launcherList;
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true, row.own);
  const Json json = Json::parse(FormatJson(preview));
  EXPECT_EQ(FoundOf(json["file_list"]), row.launcherFound);
  EXPECT_EQ(FoundOf(json["own_file_list"]), row.ownFound);
  const std::string text = FormatText(preview);
  const std::string html = FormatHtml(preview);
  ExpectHolds(text, row.text, "");
  ExpectHolds(html, row.html, "");
  // One hold of each file, whichever list asked first.
  EXPECT_EQ(HoldsOf(dry.files), HeldOnce(dry.files));
  // Having no list of its own must leave no trace: no text heading, no HTML section, and null in
  // the JSON.
  if (row.ownFound.empty()) {
    // Without a list of its own, as before there was one.
    EXPECT_EQ(std::tuple(text.find("own list"), html.find("own-file-list"),
                         json["own_file_list"].is_null()),
              std::tuple(std::string::npos, std::string::npos, true));
  }
  // Every branch as the launcher's own list has it: the preview's own
  // list changes no prediction.
  EXPECT_EQ(preview.branches.front().exitCode, 0);
}

// Each disc file held against the preview's own file list too, reached by a
// run or not, so a copy whose Launcher.exe lists its own changed programs
// still shows them changed; the launcher's list keeps what its runs found.
TEST(FormatPreview, HoldsEveryDiscFileAgainstItsOwnFileList) {
  FileList relisted = ListedDisc();  // Launcher.exe's list, rewritten to a changed setup program
  // Only the last digest byte is altered, so the digest still starts with 03. The row using this
  // list expects the launcher to find the changed Kestrin_64.exe matching, so the flip has to be
  // the same one that PutListedDisc gives a changed file.
  relisted.files[2].sha256[31] ^= 1;
  // The run on 64-bit Windows 11 reaches entries 0, 1, 2 and 5. The launcher's column stays like
  // this in the rows where it has a list, whatever the preview's own list finds.
  const std::vector<std::string> kRunsFound = {"matches",     "matches",     "matches",
                                               "not_reached", "not_reached", "matches"};
  const std::vector<std::string> kAllMatch(kListedFiles.size(), "matches");
  const std::string kOwnList = "this LauncherPreview's own file list";
  // The HTML report escapes the apostrophe, so the same words need a second spelling for searching
  // there.
  const std::string kOwnListHtml = "this LauncherPreview&#x27;s own file list";
  // The rewritten-list row shows the two lists disagreeing: the launcher's finds Kestrin_64.exe
  // matching, the preview's own finds it differing. The Quorvel.exe row shows a change that only
  // the own list can report, since no run reads that file. In the last row the launcher has no
  // list, yet the own list still reports the missing file with error 2.
  const OwnListRow rows[] = {
      {"a developer's build, with no file list of its own",
       ListedDisc(),
       {},
       NoFileList{},
       kRunsFound,
       {},
       {},
       {}},
      {"the release's own disc",
       ListedDisc(),
       {},
       ListedDisc(),
       kRunsFound,
       kAllMatch,
       {"own list     this LauncherPreview's, each file of the disc held against it:\n"
        "             WinIo.dll: 1000 bytes"},
       {"<p>Each file is the one " + kOwnListHtml + " lists.</p>"}},
      {"Launcher.exe's list and Kestrin_64.exe changed to match each other",
       relisted,
       {L"Kestrin_64.exe", L"", L""},
       ListedDisc(),
       kRunsFound,
       {"matches", "matches", "differs", "matches", "matches", "matches"},
       {"Kestrin_64.exe: 1002 bytes, SHA-256 03000000",
        "0000: differs\n             Kestrin_32.exe",
        "             Kestrin_64.exe is not the file the disc was made with (Windows error 577, "
        "by " +
            kOwnList + ")\n"},
       {"<p data-file=\"Kestrin_64.exe\" data-found=\"differs\">Kestrin_64.exe is not the file "
        "the disc was made with (Windows error 577, by " +
        kOwnListHtml + ")</p>"}},
      {"a tool no run reaches, changed on the disc alone",
       ListedDisc(),
       {L"res\\Quorvel.exe", L"", L""},
       ListedDisc(),
       kRunsFound,
       {"matches", "matches", "matches", "matches", "differs", "matches"},
       {"res\\Quorvel.exe is not the file the disc was made with (Windows error 577"},
       {"data-file=\"res\\Quorvel.exe\" data-found=\"differs\""}},
      {"a copy whose Launcher.exe carries no file list, Kestrin_32.exe missing",
       NoFileList{},
       {L"", L"Kestrin_32.exe", L""},
       ListedDisc(),
       {},
       {"matches", "matches", "matches", "missing", "matches", "matches"},
       {"Kestrin_32.exe: 1003 bytes", "missing, error 2: Kestrin_32.exe could not be opened\n",
        "Kestrin_32.exe could not be opened (Windows error 2, by " + kOwnList + ")\n"},
       {"data-found=\"missing\">Kestrin_32.exe could not be opened (Windows error 2, by "}},
  };
  for (const OwnListRow& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectOwnFileList(row);
  }
}

// A damaged file list's words quote the slot it was read from, as the
// tooling's do: the paths it names.
TEST(FormatPreview, ADamagedFileListIsToldFromItsSlot) {
  // Starts from a correctly written slot, so the one byte changed next is the only damage:
  // WinIo.dll becomes XinIo.dll.
  FileListSlotBytes slot = WrittenFileList(ListedDisc(), FileListNeed::kOptional).value();
  slot[32] = 'X';  // the first entry's path
  FakeDrySystem dry;
  Windows11(dry.reads);
  dry.system.fileList = ReadFileList(slot);
  // The reading alone does not carry the names found in the slot, so the slot's bytes are handed
  // over beside it for the message to quote.
  dry.system.fileListSlot = slot;
  const Preview preview = MakePreview(dry.system, FolderSource::CdDrive, true);
  // Stops the test here if there is no file list, since the next check dereferences it.
  ASSERT_TRUE(preview.fileList);
  // Names are quoted with their backslashes doubled, so res\Quorvel.exe appears as
  // 'res\\Quorvel.exe'.
  EXPECT_EQ(preview.fileList->damaged,
            "its file list names ['XinIo.dll', 'Ostrel.dll', 'Kestrin_64.exe', 'Kestrin_32.exe', "
            "'res\\\\Quorvel.exe', 'res\\\\Drassil.exe'], not " +
                ListedFilesInWords());
}

// The JSON of a Windows 10 PC whose setup program is missing: the first
// branch fails at its start and ends with the fatal-error message.
std::string MissingSetupJson() {
  return FormatJson(PreviewOf(
      [](FakePlatform& p) {
        Windows10(p);
        p.SetPath(kSysWow64, PathState::Folder);
        p.SetText(kVortanex, "MBModel", "K7");
      },
      {{L"Kestrin_64.exe", 2}}));
}

TEST(FormatPreview, JsonIsOneLineWithEveryKeyInTheDocsOrder) {
  const std::string text = MissingSetupJson();
  // One line, for tools that read a line at a time.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  const Json json = Json::parse(text);
  std::vector<std::string> keys;
  // The ordered JSON type keeps keys as they were parsed; the default one would sort them and hide
  // a wrong order.
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "folder",      "folder_source", "preview_bits",  "elevated",    "windows",
                      "wow64",       "gate",          "ostrel",        "registry",    "systemroot",
                      "syswow64",    "file_list",     "own_file_list", "mbmodel",     "label",
                      "label_error", "bits",          "plan",          "not_reached", "branches",
                      "outcome",     "exit_code",     "fatal",         "summary"}));
}

TEST(FormatPreview, JsonShowsTheFactsAndTheFirstBranchsEnding) {
  // Only the keys listed below are compared, but each with its whole value, so a new field inside
  // "gate" or "plan" fails this test while a new top-level key does not. The summary follows the
  // clock: the tool starts at 0 ms, the setup program is tried at 1000 ms, and the message appears
  // at 2000 ms.
  const Json json = Json::parse(MissingSetupJson());
  // Objects compare with their keys' order, so each also shows its own order.
  const Json facts = Json::parse(R"({
    "folder": "D:\\", "folder_source": "cd_drive", "elevated": true,
    "windows": {"major": 10, "minor": 0, "machine": "x64"},
    "gate": {"result": 1, "open": true, "error": null},
    "file_list": null, "mbmodel": {"text": "K7", "length": 2}, "label": "WIN10",
    "label_error": null, "bits": 64,
    "plan": {"probe": "tool", "tool": "res\\Quorvel.exe", "tool_path": "D:\\res\\Quorvel.exe",
             "setup": "Kestrin_64.exe", "setup_path": "D:\\Kestrin_64.exe"},
    "not_reached": [], "outcome": "fatal", "exit_code": 1,
    "fatal": {"number": 2, "description": "Kestrin_64.exe could not be started",
              "message": "Kestrin_64.exe could not be started.\n\nWindows error 2: The system cannot find the file specified."},
    "summary": "if the tool records the model before the first read: WIN10 64-bit: res\\Quorvel.exe minimized at 0 ms, then Kestrin_64.exe normal at 1000 ms, then the fatal-error message at 2000 ms (Kestrin_64.exe could not be started); exit code 1"
  })");
  // Picks the expected keys out in the expected order; the order of the report's own top-level
  // keys is checked by the test before this one.
  Json shown;
  for (const auto& fact : facts.items()) shown[fact.key()] = json[fact.key()];
  EXPECT_EQ(shown, facts);
}

TEST(FormatPreview, JsonShowsEachStepOfABranch) {
  const Json json = Json::parse(MissingSetupJson());
  const Json& first = json["branches"][0];
  EXPECT_EQ(first["name"], "model-at-first-read");
  EXPECT_EQ(first["title"], "the tool records the model before the first read");
  const Json& steps = first["steps"];
  // Guards the fixed positions used below, the first six steps and steps[6], before they are read.
  ASSERT_GT(steps.size(), 9U);
  // The steps up to the failed start of the setup program, in full.
  const Json start = Json::parse(R"([
    {"ms": 0, "step": "gate", "result": 1, "open": true, "assumed": false},
    {"ms": 0, "step": "label", "label": "WIN10"}, {"ms": 0, "step": "bits", "bits": 64},
    {"ms": 0, "step": "start", "program": "res\\Quorvel.exe", "path": "D:\\res\\Quorvel.exe",
     "command_line": "\"D:\\res\\Quorvel.exe\"", "mode": "minimized", "show": 2, "folder": "D:\\"},
    {"ms": 0, "step": "wait", "wait_ms": 1000},
    {"ms": 1000, "step": "read", "value": "MBModel", "text": "K7"}
  ])");
  EXPECT_EQ(Json(steps.begin(), steps.begin() + 6), start);
  EXPECT_EQ(steps[6]["program"], "Kestrin_64.exe");
  const Json failed = Json::parse(R"([
    {"ms": 1000, "step": "failed", "what": "Kestrin_64.exe", "number": 2,
     "description": "Kestrin_64.exe could not be started"},
    {"ms": 1000, "step": "resume"}
  ])");
  // Searches for the failure and the resume as neighbours instead of at a fixed index, because the
  // steps between the setup program's start and its failure are not spelled out here.
  EXPECT_NE(std::search(steps.begin(), steps.end(), failed.begin(), failed.end()), steps.end());
  // The exit comes 1000 ms after the failed start, at the same time as the fatal-error message in
  // the summary.
  EXPECT_EQ(steps.back(), Json::parse(R"({"ms": 2000, "step": "exit", "code": 1})"));
  EXPECT_EQ(first["ending"], "fatal");
  EXPECT_EQ(first["exit_code"], 1);
  EXPECT_EQ(json["branches"][1]["name"], "model-never");
}

TEST(FormatPreview, TextStartsWithTheSummaryAndSaysWhatElevationChanges) {
  const Preview preview = PreviewOf(
      [](FakePlatform& p) {
        Windows11(p);
        p.SetPath(kSysWow64, PathState::Folder);
        // The gate answers 0, closed, and this preview runs without elevation, while the launcher
        // asks for it. The answer therefore cannot settle what the launcher will see, and both an
        // open and a closed gate are shown as branches.
        p.Script("IsAccessToNTServiceAllowed", {0});
      },
      {}, false);
  const std::string text = FormatText(preview);
  // The report's first line has to be the summary word for word.
  EXPECT_EQ(text.substr(0, text.find('\n')), Summary(preview));
  EXPECT_EQ(Summary(preview),
            "LauncherPreview is not elevated, so the gate is a branch; if the gate opens, as it "
            "does elevated, and the tool records the model before the first read: WIN11 64-bit: "
            "res\\Drassil.exe minimized at 0 ms, then Kestrin_64.exe normal at 1000 ms; exit "
            "code 0");
  // MBModel is not set here, so the branch where the tool never records a model reads it as empty
  // at 1000 ms. The gate's step in the open branches is marked as assumed, since the answer
  // actually read was closed.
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
  // Error 5 is access denied, which can depend on elevation; error 2, a missing file, does not.
  // The hint is expected only when the error is 5 and the preview is not elevated, and each other
  // row changes one of the two.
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
    // Looks for the hint and compares its presence with the row, so an unwanted hint fails just as
    // a missing one does.
    EXPECT_EQ(Summary(preview).find("which may differ elevated") != std::string::npos, c.mayDiffer)
        << Summary(preview);
  }
}

TEST(FormatPreview, HtmlDrawsOneTimelineForEachBranch) {
  // No SysWOW64 folder is set here, so the run is a 32-bit one and the timeline shows
  // Kestrin_32.exe.
  const Preview preview = PreviewOf(Windows10);
  const std::string html = FormatHtml(preview);
  std::size_t svgs = 0;
  // Searching on from at + 1 steps past the match just counted, so the loop ends after the last
  // one.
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
  // Without a src attribute the page loads no image or script from elsewhere, so it can be passed
  // on as a single file.
  EXPECT_EQ(html.find("src="), std::string::npos) << "self-contained";
}

}  // namespace
}  // namespace launcher::preview
