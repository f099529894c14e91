/*
 * Gathers the predicted runs and the facts behind them into one Preview and prints it as text,
 * JSON or HTML. MakePreview lets the runs read through a recording system, seals the record and
 * then takes the facts from it, so the facts agree with what the runs saw. A fact is a value, an
 * error or, where no run asked for it, empty, and the printers keep these three apart. The
 * printers work from the finished Preview alone and share the branch summaries, so the three
 * formats tell the same story.
 */
#include "preview/Preview.h"

#include <array>
#include <type_traits>
#include <utility>

#include "inspect/RegistryText.h"
#include "inspect/WindowsEdition.h"
#include "launcher/BitnessTest.h"
#include "launcher/LaunchPlan.h"
#include "launcher/WinIoResult.h"
#include "platform/FolderPath.h"
#include "preview/RecordedReads.h"
#include "preview/Timeline.h"
#include "preview/Utf8.h"

namespace launcher::preview {
namespace {

constexpr std::wstring_view kProductOptionsKey =
    L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr std::wstring_view kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct ValueName {
  std::wstring_view key;
  std::wstring_view name;
};

// Every value GetWindowsEdition may read.
constexpr std::array<ValueName, 5> kEditionValues{{
    {kProductOptionsKey, L"ProductType"},
    {kCurrentVersionKey, L"CurrentMajorVersionNumber"},
    {kCurrentVersionKey, L"CurrentVersion"},
    {kCurrentVersionKey, L"ProductName"},
    {kCurrentVersionKey, L"CurrentBuildNumber"},
}};

// The message is built here, while the error and `describe` are at hand, so the printers need
// neither.
ErrorFact FactOf(const LauncherError& error, DescribeError describe) {
  return {error.Number(), error.Description(), FatalMessage(error, describe)};
}

// Keeps what a failed read raised as the launcher would state it.
class Reader {
 public:
  explicit Reader(DescribeError describe) : describe_(describe) {}

  // The fact as the runs read it, from a sealed record: none where no run
  // reached its read.
  template <typename Read>
  Reached<ReadResult<std::invoke_result_t<Read>>> Attempt(Read read) {
    try {
      // The value and the ErrorFact below share one variant inside the optional, so a failed read
      // stays distinct from one that no run reached.
      return read();
    } catch (const LauncherError& error) {
      return FactOf(error, describe_);
    } catch (const NotReached&) {
      return std::nullopt;
    }
  }

  // The same for reads that raise no error of their own.
  template <typename Read>
  static Reached<std::invoke_result_t<Read>> Plain(Read read) {
    // A LauncherError is not caught here and would leave MakePreview, so a read that can raise one
    // belongs in Attempt.
    try {
      return read();
    } catch (const NotReached&) {
      return std::nullopt;
    }
  }

 private:
  DescribeError describe_;
};

// The list as the runs' checks found its files.
std::optional<FileListFact> ListFacts(const DiscList& list, const RecordedDiscFiles& files,
                                      DescribeError describe) {
  // Three cases: a damaged list gives its reason and no files, a FileList is gone through file by
  // file, and anything else means there is no list.
  if (const auto* damaged = std::get_if<DamagedList>(&list)) {
    return FileListFact{damaged->reason, {}};
  }
  const auto* listed = std::get_if<FileList>(&list);
  if (listed == nullptr) return std::nullopt;
  FileListFact fact;
  for (const ListedFile& file : listed->files) {
    // Starts as not reached and keeps that state where the record holds no answer for the file, as
    // when the runs ended before its check.
    ListedFileFact entry{std::wstring(file.name), file.size, file.sha256, FileFound::NotReached,
                         std::nullopt};
    if (const auto* held = files.Held(file.name)) {
      // Failures sit at two depths. An error in place of the whole answer means the file could not
      // be held and counts as missing; an error in place of the digest alone means it was held but
      // not hashed, and counts as unreadable.
      if (const auto* error = std::get_if<LauncherError>(held)) {
        entry.found = FileFound::Missing;
        entry.error = FactOf(*error, describe);
      } else if (const auto* failed =
                     std::get_if<LauncherError>(&std::get<HoldAnswer>(*held).sha256)) {
        entry.found = FileFound::Unreadable;
        entry.error = FactOf(*failed, describe);
      } else {
        const auto& answer = std::get<HoldAnswer>(*held);
        // Size and digest must both agree: a file of the listed size with another digest differs
        // just as a shorter one does. The digest can be taken without a test, since the branch
        // above has ruled out an error in its place.
        entry.found =
            answer.size == file.size && std::get<Sha256Digest>(answer.sha256) == file.sha256
                ? FileFound::Matches
                : FileFound::Differs;
      }
    }
    fact.files.push_back(std::move(entry));
  }
  return fact;
}

// Text output ------------------------------------------------------------

std::string Hex(std::uint32_t value, int digits) {
  // Fills from the right and stops after `digits` places, so the width is fixed and higher digits
  // are dropped: 0x1F in four places is "001F", and 0x123 in two is "23". Callers choose a width
  // that fits their largest value.
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto it = text.rbegin(); it != text.rend() && value != 0; ++it, value >>= 4) {
    *it = "0123456789ABCDEF"[value & 0xF];
  }
  return text;
}

// The C0 controls, DEL and the C1 controls. The largest is 0x9F, so two hex digits are enough in
// Shown.
bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// UTF-8, with each character that `escape` has a replacement for replaced.
template <typename Escape>
std::string EscapedUtf8(std::wstring_view text, Escape escape) {
  std::string out;
  std::size_t run = 0;  // start of the characters kept as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Goes through the unsigned type of the same width, so that a signed wchar_t would not be
    // sign-extended into the 32 bits.
    const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    if (std::string escaped = escape(c); !escaped.empty()) {
      // Kept characters are converted in whole runs, not one by one, so a UTF-16 surrogate pair
      // reaches ToUtf8 together. No escape used here replaces a surrogate, so a pair is not split
      // either.
      out += ToUtf8(text.substr(run, i - run));
      out += escaped;
      // The next run starts behind the replaced character. For a"b in JSON, the loop adds a and
      // the escaped quote, sets run to 2, and the return adds the b.
      run = i + 1;
    }
  }
  return out + ToUtf8(text.substr(run));
}

// Keeps a value on one report line: a line feed inside it becomes \x0A. This is for reading only,
// since a backslash stays as it is and the text cannot be turned back with certainty.
std::string Shown(std::wstring_view text) {
  return EscapedUtf8(
      text, [](std::uint32_t c) { return IsControl(c) ? "\\x" + Hex(c, 2) : std::string(); });
}

std::string Quoted(std::wstring_view text) { return '"' + Shown(text) + '"'; }

// The length counts the wchar_t units of the original text, not of what is shown: a lone tab
// prints as "\x09" (1 character). This makes empty texts and trailing spaces visible.
std::string WithLength(std::wstring_view text) {
  return Quoted(text) + " (" + std::to_string(text.size()) +
         (text.size() == 1 ? " character)" : " characters)");
}

// The description is held as UTF-8 and goes through wide text so that Shown can escape its control
// characters.
std::string ErrorText(const ErrorFact& error) {
  return "error " + std::to_string(error.number) + ": " + Shown(FromUtf8(error.description));
}

constexpr const char* kNotReached = "not reached by the run";

// Each byte gives two digits, the high half first, so 0x0A becomes "0a" and leading zeros are
// kept.
std::string HexDigest(const Sha256Digest& digest) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// These names go into the JSON as they stand, so a change here changes that output. The empty
// string after the switch is left for a value outside the enum.
const char* FoundName(FileFound found) {
  switch (found) {
    case FileFound::Matches: return "matches";
    case FileFound::Differs: return "differs";
    case FileFound::Missing: return "missing";
    case FileFound::Unreadable: return "unreadable";
    case FileFound::NotReached: return "not_reached";
  }
  return "";
}

// Tests for an unreached read first, then for an error, so `show` is called with a real value and
// need not handle the other two.
template <typename T, typename Show>
std::string ResultText(const Reached<ReadResult<T>>& result, Show show) {
  if (!result) return kNotReached;
  if (const auto* error = std::get_if<ErrorFact>(&*result)) return ErrorText(*error);
  return show(std::get<T>(*result));
}

// Takes a plain function pointer, so Shown, Quoted and WithLength can be passed by name.
std::string ReachedText(const Reached<std::wstring>& text, std::string (*show)(std::wstring_view)) {
  return text ? show(*text) : kNotReached;
}

// Builds the report in two columns: Line starts an entry with its label, and More adds text under
// it in the second column.
class TextReport {
 public:
  void Line(std::string_view label, const std::string& text) {
    std::string head(label);
    // resize cuts as well as pads, so a label must stay shorter than 13 characters to keep a gap
    // before the text. The longest in use, such as "systemroot", has 10 and leaves three spaces.
    head.resize(kLabelWidth, ' ');
    text_ += head + text + "\n";
  }
  // More lines of the last label; blank ones stay blank.
  void More(const std::string& text) {
    text_ += text.empty() ? "\n" : std::string(kLabelWidth, ' ') + text + "\n";
  }
  // Moves the text out, so it is called once, after the last line.
  std::string Take() { return std::move(text_); }

 private:
  static constexpr std::size_t kLabelWidth = 13;
  std::string text_;
};

// JSON output ------------------------------------------------------------

std::string Json(std::wstring_view text) {
  return '"' +
         EscapedUtf8(text,
                     [](std::uint32_t c) {
                       if (c == '"') return std::string("\\\"");
                       if (c == '\\') return std::string("\\\\");
                       if (c == '\n') return std::string("\\n");
                       if (c == '\r') return std::string("\\r");
                       if (c == '\t') return std::string("\\t");
                       return IsControl(c) ? "\\u" + Hex(c, 4) : std::string();
                     }) +
         '"';
}

// Beware of overload choice: a bare string literal or character pointer, wide or narrow, would
// come here, because pointer to bool is a standard conversion and beats the one to wstring_view.
// Pass a std::wstring or a view. UTF-8 text has to go through FromUtf8 first.
std::string Json(bool value) { return value ? "true" : "false"; }

std::string Json(const ErrorFact& error) {
  return "{\"number\": " + std::to_string(error.number) +
         ", \"description\": " + Json(FromUtf8(error.description)) +
         ", \"message\": " + Json(error.message) + "}";
}

std::string JsonErrorOrNull(const ErrorFact* error) {
  return error != nullptr ? Json(*error) : "null";
}

// Null both for a failed read and for one not reached, so the number or text prints as null in
// either case; the error printed beside it tells them apart. The pointer leads into `result` and
// is good only as long as that lives.
template <typename T>
const T* ValueOf(const Reached<ReadResult<T>>& result) {
  return result ? std::get_if<T>(&*result) : nullptr;
}

// "null" says only that no error is held: the read either worked or was not reached.
template <typename T>
std::string JsonError(const Reached<ReadResult<T>>& result) {
  return JsonErrorOrNull(result ? std::get_if<ErrorFact>(&*result) : nullptr);
}

template <typename T>
std::string JsonNumber(const Reached<ReadResult<T>>& result) {
  const T* value = ValueOf(result);
  return value != nullptr ? std::to_string(*value) : "null";
}

// As in the text report, the length is that of the unescaped text in wchar_t units.
std::string JsonText(std::wstring_view text) {
  return "{\"text\": " + Json(text) + ", \"length\": " + std::to_string(text.size()) + "}";
}

std::string JsonOrNull(const std::optional<std::wstring>& text) {
  return text ? Json(*text) : "null";
}

std::string JsonTextOrNull(const Reached<std::wstring>& text) {
  return text ? JsonText(*text) : "null";
}

// The probe is derived from the plan: with a tool the run probes through it, without one through
// the driver. In the second case "tool" and "tool_path" are both null.
std::string JsonPlan(const std::optional<PlanFact>& plan) {
  if (!plan) return "null";
  return std::string("{\"probe\": ") + (plan->tool ? "\"tool\"" : "\"driver\"") +
         ", \"tool\": " + JsonOrNull(plan->tool) +
         ", \"tool_path\": " + JsonOrNull(plan->toolPath) + ", \"setup\": " + Json(plan->setup) +
         ", \"setup_path\": " + Json(plan->setupPath) + "}";
}

// No list at all is null, while a damaged one is an object with its reason and an empty "files"
// array, so a reader can tell the two apart.
std::string JsonFileList(const std::optional<FileListFact>& list) {
  if (!list) return "null";
  std::string json = "{\"damaged\": " + (list->damaged ? Json(FromUtf8(*list->damaged)) : "null") +
                     ", \"files\": [";
  for (std::size_t i = 0; i < list->files.size(); ++i) {
    const ListedFileFact& file = list->files[i];
    // The std::string is needed here, since two character pointers cannot be added.
    json += std::string(i > 0 ? ", " : "") + "{\"path\": " + Json(file.path) +
            ", \"size\": " + std::to_string(file.size) + ", \"sha256\": \"" +
            HexDigest(file.sha256) + "\", \"found\": \"" + FoundName(file.found) +
            "\", \"error\": " + (file.error ? Json(*file.error) : "null") + "}";
  }
  return json + "]}";
}

const char* ModeName(ShowMode mode) { return mode == ShowMode::Minimized ? "minimized" : "normal"; }

// Begins with a comma, so it must follow a member already written. Failed and fatal steps share
// it.
std::string JsonFailure(const Step& step) {
  return ", \"number\": " + std::to_string(step.number) +
         ", \"description\": " + Json(FromUtf8(step.description));
}

// A Step's fields change meaning with its kind: `result` is the gate's answer, the bits, a call's
// result or the exit code; `number` is a wait in milliseconds or an error number; `text` is a path
// for a start and the value for a read. Each case writes what its kind uses and closes the object
// opened here.
std::string JsonStep(const Step& step) {
  std::string json = "{\"ms\": " + std::to_string(step.ms) + ", \"step\": ";
  switch (step.kind) {
    case StepKind::Gate:
      return json + "\"gate\", \"result\": " + std::to_string(step.result) +
             ", \"open\": " + Json(GateOpens(step.result)) +
             ", \"assumed\": " + Json(step.assumed) + "}";
    case StepKind::Label: return json + "\"label\", \"label\": " + Json(step.name) + "}";
    case StepKind::Bits: return json + "\"bits\", \"bits\": " + std::to_string(step.result) + "}";
    case StepKind::Start:
      return json + "\"start\", \"program\": " + Json(step.name) +
             ", \"path\": " + Json(step.text) + ", \"command_line\": " + Json(step.commandLine) +
             ", \"mode\": \"" + ModeName(step.mode) +
             "\", \"show\": " + std::to_string(static_cast<int>(step.mode)) +
             ", \"folder\": " + Json(step.folder) + "}";
    case StepKind::Wait:
      return json + "\"wait\", \"wait_ms\": " + std::to_string(step.number) + "}";
    case StepKind::Read:
      return json + "\"read\", \"value\": " + Json(step.name) + ", \"text\": " + Json(step.text) +
             "}";
    // "called" is fixed to false, because the dry run finds the function without calling it and
    // the result is an assumed one.
    case StepKind::Call:
      return json + "\"call\", \"function\": " + Json(step.name) +
             ", \"result\": " + std::to_string(step.result) + ", \"called\": false}";
    case StepKind::Failed:
      return json + "\"failed\", \"what\": " + Json(step.name) + JsonFailure(step) + "}";
    case StepKind::Resume: return json + "\"resume\"}";
    case StepKind::Fatal:
      return json + "\"fatal\"" + JsonFailure(step) + ", \"message\": " + Json(step.message) + "}";
    case StepKind::Exit: return json + "\"exit\", \"code\": " + std::to_string(step.result) + "}";
  }
  // A kind outside the enum ends as "step": null, which is still valid JSON.
  return json + "null}";
}

// The names of how a branch was seen to end, in its own record and as the
// preview's outcome.
const char* EndingName(const Branch& branch) {
  // The fatal error is tested before the gate, and OutcomeName uses the same order, so the two
  // names agree: "silent" goes with "ends_silently" and "setup" with "runs_plan". The last is what
  // remains when neither ending was seen.
  if (branch.fatal) return "fatal";
  return branch.gateClosed ? "silent" : "setup";
}

const char* OutcomeName(const Branch& branch) {
  if (branch.fatal) return "fatal";
  return branch.gateClosed ? "ends_silently" : "runs_plan";
}

const char* SourceName(FolderSource source) {
  switch (source) {
    case FolderSource::Option: return "option";
    case FolderSource::Own: return "own";
    case FolderSource::CdDrive: return "cd_drive";
  }
  return "";
}

std::string JsonFatal(const std::optional<Step>& fatal) {
  if (!fatal) return "null";
  return "{\"number\": " + std::to_string(fatal->number) +
         ", \"description\": " + Json(FromUtf8(fatal->description)) +
         ", \"message\": " + Json(fatal->message) + "}";
}

// Name and title are written without escaping, so they must hold no quotes, backslashes or control
// characters. The fixed texts that Predict puts together meet this.
std::string JsonBranch(const Branch& branch) {
  std::string json =
      "{\"name\": \"" + branch.name + "\", \"title\": \"" + branch.title + "\", \"steps\": [";
  for (std::size_t i = 0; i < branch.steps.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonStep(branch.steps[i]);
  }
  return json + "], \"ending\": \"" + EndingName(branch) +
         "\", \"exit_code\": " + std::to_string(branch.exitCode) + "}";
}

// The first start of each program in the branch, as "X minimized".
std::string StartsText(const Branch& branch) {
  std::string text;
  for (const Step& step : branch.steps) {
    if (step.kind != StepKind::Start) continue;
    const std::string start = Shown(step.name) + " " + ModeName(step.mode);
    // The mode is part of what is compared, so one program started in two modes is listed twice.
    // A.exe minimized at 0 and 500 ms, then S.exe normal at 900 ms, gives "A.exe minimized at 0
    // ms, then S.exe normal at 900 ms".
    if (text.find(start) != std::string::npos) continue;
    text += (text.empty() ? "" : ", then ") + start + " at " + std::to_string(step.ms) + " ms";
  }
  return text;
}

// Gives the first step of the kind, or null. The pointer leads into branch.steps.
const Step* FindStep(const Branch& branch, StepKind kind) {
  for (const Step& step : branch.steps) {
    if (step.kind == kind) return &step;
  }
  return nullptr;
}

// "if <what the branch assumes>: ", then the edition and bits the branch
// met, what it starts and how it ends.
std::string BranchSummary(const Preview& preview, const Branch& branch) {
  // "only" is the name Predict gives a run with no alternatives; there is nothing to assume then,
  // so the "if" is left out. The two must be changed together.
  std::string head = branch.name == "only" ? "" : "if " + branch.title + ": ";
  const Step* label = FindStep(branch, StepKind::Label);
  const Step* bits = FindStep(branch, StepKind::Bits);
  // Both are needed to word this part, so a run that stopped between the edition and the bitness
  // test shows neither.
  if (label != nullptr && bits != nullptr) {
    head += Shown(label->name) + " " + std::to_string(bits->result) + "-bit: ";
  }
  std::string what = StartsText(branch);
  if (branch.fatal) {
    // Starts made before the error stay in front of it, since those programs would already be
    // running when the message appears.
    what = (what.empty() ? "" : what + ", then ") + "the fatal-error message at " +
           std::to_string(branch.fatal->ms) + " ms (" + branch.fatal->description + ")";
    // The hint is limited to access denied without elevation, the case where the user's rights
    // rather than the PC's state may have caused the error.
    if (branch.fatal->number == kErrorAccessDenied && !preview.elevated) {
      what += ", which may differ elevated: access is denied to you, perhaps not to the launcher";
    }
  } else if (branch.gateClosed) {
    what = "the privilege gate is closed, the launcher ends silently";
  }
  return head + what + "; exit code " + std::to_string(branch.exitCode);
}

void FileListText(TextReport& report, const std::optional<FileListFact>& list) {
  if (!list) {
    report.Line("file list", "none: Launcher.exe carries no list, so it checks no file");
  } else if (list->damaged) {
    report.Line("file list",
                "damaged (" + *list->damaged + "): the launcher stops at its first check");
  } else {
    report.Line("file list", "Launcher.exe's, each file as the runs' checks found it:");
    for (const ListedFileFact& file : list->files) {
      // FoundName's "not_reached" is meant for JSON, so the text report uses the same phrase here
      // as for its other unreached facts.
      std::string found = file.found == FileFound::NotReached ? kNotReached : FoundName(file.found);
      if (file.error) found += ", " + ErrorText(*file.error);
      report.More(Shown(file.path) + ": " + std::to_string(file.size) + " bytes, SHA-256 " +
                  HexDigest(file.sha256) + ": " + found);
    }
  }
}

}  // namespace

// Texts taken from the step go through Shown, so the result stays on one line. For a fatal step it
// gives the number and description only; FormatText prints the full message beneath.
std::string StepText(const Step& step) {
  switch (step.kind) {
    case StepKind::Gate:
      // An assumed answer was not read from anywhere, so its number is left out and the wording
      // says what it stands for.
      if (step.assumed) {
        return std::string("privilege gate: assumed ") + (GateOpens(step.result)
                                                              ? "open, as for the elevated launcher"
                                                              : "closed, as it answers here");
      }
      // A nonzero answer can still mean closed: 65536 is 0x00010000, whose low 16 bits are 0. That
      // is why the reason is spelled out.
      return "privilege gate: IsAccessToNTServiceAllowed = " + std::to_string(step.result) +
             (GateOpens(step.result) ? ", open" : ", closed (its low 16 bits are 0)");
    case StepKind::Label: return "edition: " + Shown(step.name);
    case StepKind::Bits: return "bitness test: " + std::to_string(step.result) + "-bit";
    case StepKind::Start:
      return "start " + Shown(step.name) + " " + ModeName(step.mode) + " (show " +
             std::to_string(static_cast<int>(step.mode)) + "): " + Shown(step.commandLine) +
             " in " + Shown(step.folder);
    case StepKind::Wait: return "wait " + std::to_string(step.number) + " ms";
    case StepKind::Read: return "read " + Shown(step.name) + " = " + WithLength(step.text);
    case StepKind::Call:
      return Shown(step.name) + " = " + std::to_string(step.result) + " (found, not called)";
    case StepKind::Failed:
      return "failed: " + Shown(step.name) + ", error " + std::to_string(step.number) + ": " +
             Shown(FromUtf8(step.description));
    case StepKind::Resume: return "the resume point absorbs the error: the run goes on";
    case StepKind::Fatal:
      return "fatal-error message: error " + std::to_string(step.number) + ": " +
             Shown(FromUtf8(step.description));
    case StepKind::Exit: return "exit code " + std::to_string(step.result);
  }
  return {};
}

Preview MakePreview(const DrySystem& system, FolderSource source, bool elevated) {
  Preview preview{};
  preview.folder = system.folder;
  preview.folderSource = source;
  // This process's own width from its pointer size: 4 bytes give 32, 8 give 64. It matters for the
  // registry facts, since Windows can show a 32-bit program other keys than a 64-bit one.
  preview.previewBits = static_cast<int>(sizeof(void*) * 8);
  preview.elevated = elevated;

  // Has to live until the facts are taken: `reads` below refers into it, and so does the file
  // list's record.
  RecordedSystem recorded(system);
  preview.branches = Predict(recorded.system, elevated);
  // From here on the facts are the record's: what the runs read, as they
  // read it, through the launcher's own reading.
  RecordedReads& reads = recorded.reads;
  // Must come after Predict, which fills the record. Sealed earlier, the runs could read nothing;
  // left open, the reads below could fetch values that no run had seen.
  reads.Seal();
  Reader reader(system.describe);
  preview.gate = reader.Attempt([&reads] { return reads.IsAccessToNTServiceAllowed(); });
  preview.platformId = reader.Attempt([&reads] { return reads.GetPlatformId(); });
  preview.majorVersion = reader.Attempt([&reads] { return reads.GetMajorVersion(); });
  preview.minorVersion = reader.Attempt([&reads] { return reads.GetMinorVersion(); });
  preview.buildNumber = reader.Attempt([&reads] { return reads.GetBuildNumber(); });
  // A value that GetWindowsEdition passed over keeps its row with an empty text, so the table has
  // the same rows in the same order whatever the edition.
  for (const auto& [key, name] : kEditionValues) {
    const std::wstring keyPath(key);
    const std::wstring valueName(name);
    preview.registry.push_back({keyPath, valueName, Reader::Plain([&] {
                                  return GetRegistryText(reads, keyPath, valueName);
                                })});
  }
  preview.systemRoot =
      Reader::Plain([&reads] { return reads.ReadEnvironmentVariable(L"systemroot"); });
  preview.sysWow64Path = Reader::Plain([&reads] { return SysWow64Path(reads); });
  // Without a path there is nothing to ask about; the attributes then stay empty and print as not
  // reached.
  if (preview.sysWow64Path) {
    preview.sysWow64Attributes = reader.Attempt(
        [&reads, &preview] { return reads.ReadFileAttributes(*preview.sysWow64Path); });
  }
  preview.mbModel =
      Reader::Plain([&reads] { return GetRegistryText(reads, L"SOFTWARE\\VORTANEX", L"MBModel"); });
  preview.fileList = ListFacts(system.list, recorded.files, system.describe);

  // Worked out again from the record, not taken from a Label step, because this way an error in
  // finding the edition is kept as a fact too. If the runs did not get this far, the label stays
  // empty.
  const auto edition = reader.Attempt([&reads] { return GetWindowsEdition(reads); });
  if (edition) {
    if (const auto* label = std::get_if<EditionLabel>(&*edition)) {
      preview.label = std::wstring(LabelText(*label));
    } else {
      preview.label = std::get<ErrorFact>(*edition);
    }
  }
  // The bits as the bitness test counted them, the same in every branch
  // that reached it.
  for (const Branch& branch : preview.branches) {
    if (const Step* bits = FindStep(branch, StepKind::Bits); bits != nullptr && !preview.bits) {
      preview.bits = bits->result;
    }
  }
  // The plan depends on both the edition and the bits. If either is missing, or the edition ended
  // in an error, it stays empty and the JSON has null for it.
  const auto* label = edition ? std::get_if<EditionLabel>(&*edition) : nullptr;
  if (label != nullptr && preview.bits) {
    const LaunchPlan plan = ChooseLaunchPlan(*label, *preview.bits == 64);
    // Both tool fields start empty and are filled together below, so they are either both set or
    // both empty. JsonPlan relies on this when it names the probe.
    preview.plan = PlanFact{std::nullopt, std::nullopt, std::wstring(plan.setupProgram),
                            JoinPath(system.folder, plan.setupProgram)};
    if (plan.tool) {
      preview.plan->tool = std::wstring(*plan.tool);
      preview.plan->toolPath = JoinPath(system.folder, *plan.tool);
    }
  }
  return preview;
}

// Speaks for the front branch, the one the PC's present state leads to. front() needs at least one
// branch, and Predict returns one on each of its paths.
std::string Summary(const Preview& preview) {
  const std::string first = BranchSummary(preview, preview.branches.front());
  return preview.elevated ? first
                          : "LauncherPreview is not elevated, so the gate is a branch; " + first;
}

std::string FormatText(const Preview& preview) {
  TextReport report;
  report.Line("folder", Shown(preview.folder) + " (" + SourceName(preview.folderSource) + ")");
  report.Line("elevated", preview.elevated ? "yes" : "no");
  if (!preview.elevated) {
    report.More("Launcher.exe asks to run elevated: the privilege gate's answer here is yours,");
    report.More("not the launcher's, so the gate is a branch: it opens, or it stays closed.");
    report.More("Files only administrators may read, drives mapped for you alone and files");
    report.More("still being written may look otherwise to the elevated launcher.");
  }
  report.Line("gate",
              "IsAccessToNTServiceAllowed = " + ResultText(preview.gate, [](std::int32_t result) {
                // The cast to unsigned gives negative answers their two's complement form: -1
                // prints as -1 (0xFFFFFFFF).
                return std::to_string(result) + " (0x" +
                       Hex(static_cast<std::uint32_t>(result), 8) +
                       "): " + (GateOpens(result) ? "open" : "closed, its low 16 bits are 0");
              }));

  const auto number = [](std::int32_t value) { return std::to_string(value); };
  report.Line("Ostrel.dll", "GetPlatformId = " + ResultText(preview.platformId, number));
  report.More("GetMajorVersion = " + ResultText(preview.majorVersion, number));
  report.More("GetMinorVersion = " + ResultText(preview.minorVersion, number));
  // Printed in both bases, so 2600 reads as 2600 (0x00000A28).
  report.More("GetBuildNumber = " + ResultText(preview.buildNumber, [](std::int32_t value) {
                return std::to_string(value) + " (0x" + Hex(static_cast<std::uint32_t>(value), 8) +
                       ")";
              }));

  report.Line("registry", "HKEY_LOCAL_MACHINE as a " + std::to_string(preview.previewBits) +
                              "-bit program reads it:");
  for (const RegistryFact& value : preview.registry) {
    report.More(Shown(value.key) + "\\" + Shown(value.name) + " = " +
                ReachedText(value.text, WithLength));
  }
  report.Line("systemroot", ReachedText(preview.systemRoot, Quoted));
  report.Line("SysWOW64",
              ReachedText(preview.sysWow64Path, Shown) + ": " +
                  ResultText(preview.sysWow64Attributes, [](std::uint32_t attributes) {
                    return "attributes 0x" + Hex(attributes, 8) +
                           (IsSysWow64Folder(attributes) ? ", a folder" : ", no folder");
                  }));
  report.Line("edition",
              ResultText(preview.label, [](const std::wstring& label) { return Shown(label); }));
  report.Line("bits", preview.bits ? std::to_string(*preview.bits) : kNotReached);
  report.Line("MBModel", ReachedText(preview.mbModel, WithLength));
  FileListText(report, preview.fileList);
  for (const Branch& branch : preview.branches) {
    report.More("");
    report.Line("if", branch.title + ":");
    for (const Step& step : branch.steps) {
      std::string at = std::to_string(step.ms) + " ms";
      // Right-aligns the times in eight columns: "700 ms" has six characters and gets two spaces.
      // The size test keeps the unsigned subtraction from wrapping for longer ones, which are left
      // as they are.
      at.insert(0, at.size() < 8 ? 8 - at.size() : 0, ' ');
      report.More(at + "  " + StepText(step));
      if (step.kind != StepKind::Fatal) continue;
      std::wstring_view message = step.message;
      // Splits the message itself, because Shown would turn its line feeds into \x0A. Blank lines
      // are kept: "a\n\nb" gives three lines. On the last piece `end` is npos, for which substr
      // takes the rest, so the line is printed before the loop ends.
      for (;;) {
        const std::size_t end = message.find(L'\n');
        // The ten spaces match the eight of the time and the two after it, so the bar stands under
        // the step's text.
        report.More("          | " + Shown(message.substr(0, end)));
        if (end == std::wstring_view::npos) break;
        message.remove_prefix(end + 1);
      }
    }
    report.More(BranchSummary(preview, branch));
  }
  return Summary(preview) + "\n" +
         "LauncherPreview: what Launcher.exe would do on this PC. Nothing is started.\n" +
         report.Take();
}

// Writes one object on a single line, ended by a line feed. Each member after the first brings its
// own leading comma, so members can be added or moved without touching their neighbours.
std::string FormatJson(const Preview& preview) {
  std::string json = "{\"folder\": " + Json(preview.folder);
  json += ", \"folder_source\": \"" + std::string(SourceName(preview.folderSource)) + "\"";
  json += ", \"preview_bits\": " + std::to_string(preview.previewBits);
  json += ", \"elevated\": " + Json(preview.elevated);
  const auto* gate = ValueOf(preview.gate);
  json += ", \"gate\": {\"result\": " + JsonNumber(preview.gate) +
          ", \"open\": " + (gate != nullptr ? Json(GateOpens(*gate)) : "null") +
          ", \"error\": " + JsonError(preview.gate) + "}";

  const ErrorFact* ostrelError = nullptr;
  // The four reads share one "error" member, which takes the first error in this order. `*result`
  // asks whether the read was reached, and `**result` is then its value or error. The braced list
  // compiles only while all four facts have the same type.
  for (const auto* result :
       {&preview.platformId, &preview.majorVersion, &preview.minorVersion, &preview.buildNumber}) {
    if (ostrelError == nullptr && *result) ostrelError = std::get_if<ErrorFact>(&**result);
  }
  json += ", \"ostrel\": {\"platform_id\": " + JsonNumber(preview.platformId) +
          ", \"major\": " + JsonNumber(preview.majorVersion) +
          ", \"minor\": " + JsonNumber(preview.minorVersion) +
          ", \"build_number\": " + JsonNumber(preview.buildNumber) +
          ", \"error\": " + JsonErrorOrNull(ostrelError) + "}";

  json += ", \"registry\": [";
  for (std::size_t i = 0; i < preview.registry.size(); ++i) {
    const RegistryFact& value = preview.registry[i];
    // A null length means the value was not reached, while 0 means it was read as an empty text.
    json += std::string(i > 0 ? ", " : "") + "{\"key\": " + Json(value.key) +
            ", \"name\": " + Json(value.name) + ", \"text\": " + JsonOrNull(value.text) +
            ", \"length\": " + (value.text ? std::to_string(value.text->size()) : "null") + "}";
  }
  json += "]";

  json += ", \"systemroot\": " + JsonOrNull(preview.systemRoot);
  json += ", \"syswow64\": {\"path\": " + JsonOrNull(preview.sysWow64Path) +
          ", \"attributes\": " + JsonNumber(preview.sysWow64Attributes) +
          ", \"error\": " + JsonError(preview.sysWow64Attributes) + "}";
  json += ", \"file_list\": " + JsonFileList(preview.fileList);
  json += ", \"mbmodel\": " + JsonTextOrNull(preview.mbModel);

  // At most one of "label" and "label_error" is set; both are null where the runs did not get to
  // the edition.
  const auto* label = ValueOf(preview.label);
  json += ", \"label\": " + (label != nullptr ? Json(*label) : "null");
  json += ", \"label_error\": " + JsonError(preview.label);
  json += ", \"bits\": " + (preview.bits ? std::to_string(*preview.bits) : "null");
  json += ", \"plan\": " + JsonPlan(preview.plan);

  // The facts no run reached, by their keys above.
  json += ", \"not_reached\": [";
  std::string notReached;
  const auto add = [&notReached](bool reached, const char* key) {
    if (!reached) notReached += std::string(notReached.empty() ? "" : ", ") + "\"" + key + "\"";
  };
  add(preview.gate.has_value(), "gate");
  // The four version reads are judged by the platform id alone, and the SysWOW64 entry by its
  // attributes, not its path. A read that failed counts as reached, since its fact holds the
  // error.
  add(preview.platformId.has_value(), "ostrel");
  add(preview.systemRoot.has_value(), "systemroot");
  add(preview.sysWow64Attributes.has_value(), "syswow64");
  add(preview.mbModel.has_value(), "mbmodel");
  add(preview.label.has_value(), "label");
  add(preview.bits.has_value(), "bits");
  json += notReached + "]";

  json += ", \"branches\": [";
  for (std::size_t i = 0; i < preview.branches.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonBranch(preview.branches[i]);
  }
  // Outcome, exit code and fatal error repeat the front branch at the top level, so a reader who
  // wants only the likely result need not search the branches.
  const Branch& first = preview.branches.front();
  json += "], \"outcome\": \"" + std::string(OutcomeName(first)) + "\"";
  json += ", \"exit_code\": " + std::to_string(first.exitCode);
  json += ", \"fatal\": " + JsonFatal(first.fatal);
  // The summary is UTF-8, so it is widened again for Json to escape.
  json += ", \"summary\": " + Json(FromUtf8(Summary(preview)));
  return json + "}\n";
}

// Title and summary go through HtmlText, but the name is put into its attribute as it is, so names
// must stay free of quotes, ampersands and angle brackets. Those from Predict use only letters,
// hyphens and a slash. TimelineSvg's result is inserted as markup.
std::string FormatHtml(const Preview& preview) {
  std::string body;
  for (const Branch& branch : preview.branches) {
    body += "<section class=\"branch\" data-branch=\"" + branch.name + "\" data-exit-code=\"" +
            std::to_string(branch.exitCode) + "\">\n<h2>If " + HtmlText(branch.title) +
            "</h2>\n<p>" + HtmlText(BranchSummary(preview, branch)) + "</p>\n" +
            TimelineSvg(branch) + "\n</section>\n";
  }
  return HtmlPage("LauncherPreview: " + Summary(preview), body);
}

}  // namespace launcher::preview
