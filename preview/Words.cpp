#include "preview/Words.h"

#include "launcher/WinIoResult.h"
#include "platform/HeldFile.h"

namespace launcher::preview {
namespace {

// The empty title for None tells BranchTitle that nothing is assumed about the probe. The switch
// has no default, so a compiler can warn when a new enumerator lacks its words.
const char* WayTitle(ProbeWay way) {
  switch (way) {
    case ProbeWay::None: return "";
    case ProbeWay::ModelAtFirstRead: return "the tool records the model before the first read";
    case ProbeWay::ModelNever: return "the tool never records the model";
    case ProbeWay::DriverAtOnce: return "the driver answers at once";
    case ProbeWay::DriverNoBoard:
      return "the driver comes up but finds no board in the firmware's table";
    case ProbeWay::DriverNever: return "the driver never comes up";
  }
  return "";
}

// Fixed identifiers, not prose; BranchName tests for the empty one.
const char* WayName(ProbeWay way) {
  switch (way) {
    case ProbeWay::None: return "";
    case ProbeWay::ModelAtFirstRead: return "model-at-first-read";
    case ProbeWay::ModelNever: return "model-never";
    case ProbeWay::DriverAtOnce: return "driver-at-once";
    case ProbeWay::DriverNoBoard: return "driver-no-board";
    case ProbeWay::DriverNever: return "driver-never";
  }
  return "";
}

// BranchTitle finds the Failed step by this name, so it must equal the name recorded with that
// step.
constexpr std::wstring_view kGateFunction = L"IsAccessToNTServiceAllowed";

// The first start of each program in the branch, as "X minimized".
std::string StartsText(const Branch& branch) {
  std::string text;
  for (const Step& step : branch.steps) {
    if (step.kind != StepKind::Start) continue;
    // Name and mode together are the key, without the time: a program started again in the same
    // mode is left out, but one started in another mode is listed again, as in "A minimized at 0
    // ms, then A normal at 500 ms".
    const std::string start = Shown(step.name) + " " + ModeName(step.mode);
    if (text.find(start) != std::string::npos) continue;
    text += (text.empty() ? "" : ", then ") + start + " at " + std::to_string(step.ms) + " ms";
  }
  return text;
}

}  // namespace

// Fills a row of zeros from the right, so Hex(0x1F, 4) is "001F". Digits that don't fit are
// dropped from the left: Hex(0x123, 2) is "23". `digits` must not be negative.
std::string Hex(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto it = text.rbegin(); it != text.rend() && value != 0; ++it, value >>= 4) {
    *it = "0123456789ABCDEF"[value & 0xF];
  }
  return text;
}

// Nothing in these ranges is above 0x9F, so the two digits in Shown lose nothing.
bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The empty string tells EscapedUtf8 to keep a character. A tab between a and b shows as a\x09b; a
// backslash in the text stays as it is, so the result can't always be turned back.
std::string Shown(std::wstring_view text) {
  return EscapedUtf8(
      text, [](std::uint32_t c) { return IsControl(c) ? "\\x" + Hex(c, 2) : std::string(); });
}

std::string Quoted(std::wstring_view text) { return '"' + Shown(text) + '"'; }

// Counts the wchar_t units of `text` before escaping: a tab is 1, though it shows as four
// characters.
std::string WithLength(std::wstring_view text) {
  return Quoted(text) + " (" + std::to_string(text.size()) +
         (text.size() == 1 ? " character)" : " characters)");
}

std::string ErrorText(const ErrorFact& error) {
  // The description is UTF-8, and Shown takes wide text, hence the way there and back.
  return "error " + std::to_string(error.number) + ": " + Shown(FromUtf8(error.description));
}

std::string HexDigest(const Sha256Digest& digest) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    // High half first, leading zero kept: 0x0A gives "0a".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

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

std::string ByOwnFileList(const std::string& description, std::uint32_t number) {
  return description + " (Windows error " + std::to_string(number) +
         ", by this LauncherPreview's own file list)";
}

std::string OwnFileListWords(const ListedFileFact& file) {
  if (file.found == FileFound::Matches || file.found == FileFound::NotReached) return "";
  if (file.error)
    return ByOwnFileList(Shown(FromUtf8(file.error->description)), file.error->number);
  const LauncherError differs = NotTheDiscsFile(Shown(file.path));
  return ByOwnFileList(differs.Description(), differs.Number());
}

const char* ModeName(ShowMode mode) { return mode == ShowMode::Minimized ? "minimized" : "normal"; }

const char* MachineName(Machine machine) { return machine == Machine::X64 ? "x64" : "x86"; }

const char* ViewName(RegistryView view) { return view == RegistryView::Native ? "native" : "own"; }

const char* ViewWords(RegistryView view) {
  return view == RegistryView::Native ? "the system's own view" : "this program's own view";
}

const char* EndingName(const Branch& branch) {
  // Fatal is tested first, here and in OutcomeName, so it wins over a closed gate.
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

std::string GateWords(std::int32_t result) {
  return GateOpens(result)
             ? "open"
             : "closed, its low " + std::to_string(kResultBitsCounted) + " bits are 0";
}

// A closed gate hides the way. BranchSummary compares the result with "only", so that word must
// change in both places.
std::string BranchName(const Branch& branch) {
  std::string way = WayName(branch.way);
  switch (branch.gate) {
    case GateAnswer::Real: return way.empty() ? "only" : way;
    case GateAnswer::Opens: return way.empty() ? "gate-opens" : "gate-opens/" + way;
    case GateAnswer::Closed: return "gate-closed";
  }
  return way;
}

std::string BranchTitle(const Branch& branch) {
  const std::string way = WayTitle(branch.way);
  // Past this line the gate's answer is an assumption, not what the system said.
  if (branch.gate == GateAnswer::Real) return way.empty() ? "the run goes only this way" : way;
  const bool opens = branch.gate == GateAnswer::Opens;
  const Step* gate = FindStep(branch.steps, StepKind::Gate);
  if (gate == nullptr) {
    // Asking the gate raised: it neither opened nor stayed closed.
    const Step* failed = FindStep(branch.steps, StepKind::Failed, kGateFunction);
    return std::string(opens ? "the gate would open elevated" : "the gate would stay closed") +
           ", but asking it fails first" +
           (failed != nullptr ? " (error " + std::to_string(failed->number) + ")" : "");
  }
  // `here` is the gate's answer to the present user, which can differ from the one assumed.
  const bool opensHere = GateOpens(gate->here);
  if (!opens) {
    return opensHere ? "the gate stays closed (for you it opens)"
                     : "the gate stays closed, as it does for you";
  }
  std::string title = "the gate opens, as it does elevated";
  if (opensHere) title += " and for you";
  return way.empty() ? title : title + ", and " + way;
}

std::string BranchSummary(const Preview& preview, const Branch& branch) {
  // The only branch assumes nothing, so it gets no "if".
  std::string head = BranchName(branch) == "only" ? "" : "if " + BranchTitle(branch) + ": ";
  const Step* label = FindStep(branch.steps, StepKind::Label);
  const Step* bits = FindStep(branch.steps, StepKind::Bits);
  // A branch that ended before either step goes without this part.
  if (label != nullptr && bits != nullptr) {
    head += Shown(label->name) + " " + std::to_string(bits->result) + "-bit: ";
  }
  std::string what = StartsText(branch);
  if (branch.fatal) {
    // Starts made before the error stay in the sentence: "A minimized at 0 ms, then the
    // fatal-error message at 500 ms".
    what = (what.empty() ? "" : what + ", then ") + "the fatal-error message at " +
           std::to_string(branch.fatal->ms) + " ms (" + branch.fatal->description + ")";
    if (branch.fatal->number == kErrorAccessDenied && !preview.elevated) {
      what += ", which may differ elevated: access is denied to you, perhaps not to the launcher";
    }
  } else if (branch.gateClosed) {
    // Replaces the starts rather than adding to them.
    what = "the privilege gate is closed, the launcher ends silently";
  }
  return head + what + "; exit code " + std::to_string(branch.exitCode);
}

std::string Summary(const Preview& preview) {
  // `branches` must hold at least one branch, since front() of an empty container is undefined.
  const std::string first = BranchSummary(preview, preview.branches.front());
  return preview.elevated ? first
                          : "LauncherPreview is not elevated, so the gate is a branch; " + first;
}

// What a field holds depends on the kind: `number` is milliseconds for Wait but an error number
// for Failed and Fatal; `result` is the gate's answer, the bits, a call's result or the exit code.
std::string StepText(const Step& step) {
  switch (step.kind) {
    case StepKind::Gate:
      // Without an assumption `result` is the real answer and is printed; with one, only `here` is
      // worth printing.
      if (!step.assumed) {
        return "privilege gate: " + ToUtf8(kGateFunction) + " = " + std::to_string(step.result) +
               ", " + GateWords(step.result);
      }
      if (GateOpens(step.result))
        return "privilege gate: assumed open, as for the elevated launcher";
      return std::string("privilege gate: assumed closed") +
             (GateOpens(step.here) ? " (for you it opens: " + std::to_string(step.here) + ")"
                                   : ", as it answers here");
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
  // Reached only by a value outside the enumerators above.
  return {};
}

}  // namespace launcher::preview
