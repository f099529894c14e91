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

// Keeps what a failed read raised as the launcher would state it.
class Reader {
 public:
  explicit Reader(DescribeError describe) : describe_(describe) {}

  template <typename Read>
  ReadResult<std::invoke_result_t<Read>> Attempt(Read read) {
    try {
      return read();
    } catch (const LauncherError& error) {
      return ErrorFact{error.Number(), error.Description(), FatalMessage(error, describe_)};
    }
  }

 private:
  DescribeError describe_;
};

bool GateOpens(std::int32_t result) { return LowWord(result) != 0; }

// Text output ------------------------------------------------------------

std::string Hex(std::uint32_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto it = text.rbegin(); it != text.rend() && value != 0; ++it, value >>= 4) {
    *it = "0123456789ABCDEF"[value & 0xF];
  }
  return text;
}

bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// UTF-8, with each character that `escape` has a replacement for replaced.
template <typename Escape>
std::string EscapedUtf8(std::wstring_view text, Escape escape) {
  std::string out;
  std::size_t run = 0;  // start of the characters kept as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    if (std::string escaped = escape(c); !escaped.empty()) {
      out += ToUtf8(text.substr(run, i - run));
      out += escaped;
      run = i + 1;
    }
  }
  return out + ToUtf8(text.substr(run));
}

std::string Shown(std::wstring_view text) {
  return EscapedUtf8(
      text, [](std::uint32_t c) { return IsControl(c) ? "\\x" + Hex(c, 2) : std::string(); });
}

std::string Quoted(std::wstring_view text) { return '"' + Shown(text) + '"'; }

std::string WithLength(std::wstring_view text) {
  return Quoted(text) + " (" + std::to_string(text.size()) +
         (text.size() == 1 ? " character)" : " characters)");
}

std::string ErrorText(const ErrorFact& error) {
  return "error " + std::to_string(error.number) + ": " + Shown(FromUtf8(error.description));
}

template <typename T, typename Show>
std::string ResultText(const ReadResult<T>& result, Show show) {
  if (const auto* error = std::get_if<ErrorFact>(&result)) return ErrorText(*error);
  return show(std::get<T>(result));
}

class TextReport {
 public:
  void Line(std::string_view label, const std::string& text) {
    std::string head(label);
    head.resize(kLabelWidth, ' ');
    text_ += head + text + "\n";
  }
  // More lines of the last label; blank ones stay blank.
  void More(const std::string& text) {
    text_ += text.empty() ? "\n" : std::string(kLabelWidth, ' ') + text + "\n";
  }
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

std::string Json(bool value) { return value ? "true" : "false"; }

std::string Json(const ErrorFact& error) {
  return "{\"number\": " + std::to_string(error.number) +
         ", \"description\": " + Json(FromUtf8(error.description)) +
         ", \"message\": " + Json(error.message) + "}";
}

std::string JsonErrorOrNull(const ErrorFact* error) {
  return error != nullptr ? Json(*error) : "null";
}

template <typename T>
std::string JsonError(const ReadResult<T>& result) {
  return JsonErrorOrNull(std::get_if<ErrorFact>(&result));
}

template <typename T>
std::string JsonNumber(const ReadResult<T>& result) {
  const T* value = std::get_if<T>(&result);
  return value != nullptr ? std::to_string(*value) : "null";
}

std::string JsonText(std::wstring_view text) {
  return "{\"text\": " + Json(text) + ", \"length\": " + std::to_string(text.size()) + "}";
}

std::string JsonOrNull(const std::optional<std::wstring>& text) {
  return text ? Json(*text) : "null";
}

std::string JsonPlan(const std::optional<PlanFact>& plan) {
  if (!plan) return "null";
  return std::string("{\"probe\": ") + (plan->tool ? "\"tool\"" : "\"driver\"") +
         ", \"tool\": " + JsonOrNull(plan->tool) +
         ", \"tool_path\": " + JsonOrNull(plan->toolPath) + ", \"setup\": " + Json(plan->setup) +
         ", \"setup_path\": " + Json(plan->setupPath) + "}";
}

const char* ModeName(ShowMode mode) { return mode == ShowMode::Minimized ? "minimized" : "normal"; }

std::string JsonFailure(const Step& step) {
  return ", \"number\": " + std::to_string(step.number) +
         ", \"description\": " + Json(FromUtf8(step.description));
}

std::string JsonStep(const Step& step) {
  std::string json = "{\"ms\": " + std::to_string(step.ms) + ", \"step\": ";
  switch (step.kind) {
    case StepKind::Gate:
      return json + "\"gate\", \"result\": " + std::to_string(step.result) +
             ", \"open\": " + Json(GateOpens(step.result)) + "}";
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
  return json + "null}";
}

// The names of how a branch was seen to end, in its own record and as the
// preview's outcome.
const char* EndingName(const Branch& branch) {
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
    if (text.find(start) != std::string::npos) continue;
    text += (text.empty() ? "" : ", then ") + start + " at " + std::to_string(step.ms) + " ms";
  }
  return text;
}

std::string BranchSummary(const Preview& preview, const Branch& branch) {
  std::string head;
  if (const auto* label = std::get_if<std::wstring>(&preview.label)) {
    head = Shown(*label) + " " + std::to_string(preview.bits) + "-bit: ";
  }
  std::string what = StartsText(branch);
  if (branch.fatal) {
    what = (what.empty() ? "" : what + ", then ") + "the fatal-error message at " +
           std::to_string(branch.fatal->ms) + " ms (" + branch.fatal->description + ")";
  } else if (branch.gateClosed) {
    what = "the privilege gate is closed, the launcher ends silently";
  }
  return head + what + "; exit code " + std::to_string(branch.exitCode);
}

}  // namespace

std::string StepText(const Step& step) {
  switch (step.kind) {
    case StepKind::Gate:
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
  Platform& reads = system.reads;
  Reader reader(system.describe);
  Preview preview{};
  preview.folder = system.folder;
  preview.folderSource = source;
  preview.previewBits = static_cast<int>(sizeof(void*) * 8);
  preview.elevated = elevated;

  preview.gate = reader.Attempt([&reads] { return reads.IsAccessToNTServiceAllowed(); });
  const ReadResult<EditionLabel> edition =
      reader.Attempt([&reads] { return GetWindowsEdition(reads); });
  const auto* label = std::get_if<EditionLabel>(&edition);
  if (label != nullptr) {
    preview.label = std::wstring(LabelText(*label));
  } else {
    preview.label = std::get<ErrorFact>(edition);
  }
  preview.sysWow64Path = SysWow64Path(reads);
  preview.sysWow64Attributes =
      reader.Attempt([&reads, &preview] { return reads.ReadFileAttributes(preview.sysWow64Path); });
  // A failed read counts as 32-bit, as in the run.
  const auto* attributes = std::get_if<std::uint32_t>(&preview.sysWow64Attributes);
  const bool is64 = attributes != nullptr && IsSysWow64Folder(*attributes);
  preview.bits = is64 ? 64 : 32;
  if (label != nullptr) {
    const LaunchPlan plan = ChooseLaunchPlan(*label, is64);
    preview.plan = PlanFact{std::nullopt, std::nullopt, std::wstring(plan.setupProgram),
                            JoinPath(system.folder, plan.setupProgram)};
    if (plan.tool) {
      preview.plan->tool = std::wstring(*plan.tool);
      preview.plan->toolPath = JoinPath(system.folder, *plan.tool);
    }
  }

  // More than the classifier reads here: all of Ostrel.dll's numbers and
  // every value it might read, as it reads them.
  preview.platformId = reader.Attempt([&reads] { return reads.GetPlatformId(); });
  preview.majorVersion = reader.Attempt([&reads] { return reads.GetMajorVersion(); });
  preview.minorVersion = reader.Attempt([&reads] { return reads.GetMinorVersion(); });
  preview.buildNumber = reader.Attempt([&reads] { return reads.GetBuildNumber(); });
  for (const auto& [key, name] : kEditionValues) {
    const std::wstring keyPath(key);
    const std::wstring valueName(name);
    preview.registry.push_back({keyPath, valueName, GetRegistryText(reads, keyPath, valueName)});
  }
  preview.systemRoot = reads.ReadEnvironmentVariable(L"systemroot");
  preview.mbModel = GetRegistryText(reads, L"SOFTWARE\\VORTANEX", L"MBModel");

  const auto* labelText = std::get_if<std::wstring>(&preview.label);
  preview.branches =
      Predict(system, labelText != nullptr ? *labelText : std::wstring(), !preview.mbModel.empty());
  return preview;
}

std::string Summary(const Preview& preview) {
  return BranchSummary(preview, preview.branches.front());
}

std::string FormatText(const Preview& preview) {
  TextReport report;
  report.Line("folder", Shown(preview.folder) + " (" + SourceName(preview.folderSource) + ")");
  report.Line("elevated", preview.elevated ? "yes" : "no");
  if (!preview.elevated) {
    report.More("Launcher.exe runs elevated: only the privilege gate's answer may differ there");
  }
  report.Line("gate",
              "IsAccessToNTServiceAllowed = " + ResultText(preview.gate, [](std::int32_t result) {
                return std::to_string(result) + " (0x" +
                       Hex(static_cast<std::uint32_t>(result), 8) +
                       "): " + (GateOpens(result) ? "open" : "closed, its low 16 bits are 0");
              }));

  const auto number = [](std::int32_t value) { return std::to_string(value); };
  report.Line("Ostrel.dll", "GetPlatformId = " + ResultText(preview.platformId, number));
  report.More("GetMajorVersion = " + ResultText(preview.majorVersion, number));
  report.More("GetMinorVersion = " + ResultText(preview.minorVersion, number));
  report.More("GetBuildNumber = " + ResultText(preview.buildNumber, [](std::int32_t value) {
                return std::to_string(value) + " (0x" + Hex(static_cast<std::uint32_t>(value), 8) +
                       ")";
              }));

  report.Line("registry", "HKEY_LOCAL_MACHINE as a " + std::to_string(preview.previewBits) +
                              "-bit program reads it:");
  for (const RegistryFact& value : preview.registry) {
    report.More(Shown(value.key) + "\\" + Shown(value.name) + " = " + WithLength(value.text));
  }
  report.Line("systemroot", Quoted(preview.systemRoot));
  report.Line("SysWOW64",
              Shown(preview.sysWow64Path) + ": " +
                  ResultText(preview.sysWow64Attributes, [](std::uint32_t attributes) {
                    return "attributes 0x" + Hex(attributes, 8) +
                           (IsSysWow64Folder(attributes) ? ", a folder" : ", no folder");
                  }));
  report.Line("edition",
              ResultText(preview.label, [](const std::wstring& label) { return Shown(label); }));
  report.Line("bits", std::to_string(preview.bits));
  report.Line("MBModel", WithLength(preview.mbModel));

  for (const Branch& branch : preview.branches) {
    report.More("");
    report.Line("if", branch.title + ":");
    for (const Step& step : branch.steps) {
      std::string at = std::to_string(step.ms) + " ms";
      at.insert(0, at.size() < 8 ? 8 - at.size() : 0, ' ');
      report.More(at + "  " + StepText(step));
      if (step.kind != StepKind::Fatal) continue;
      std::wstring_view message = step.message;
      for (;;) {
        const std::size_t end = message.find(L'\n');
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

std::string FormatJson(const Preview& preview) {
  std::string json = "{\"folder\": " + Json(preview.folder);
  json += ", \"folder_source\": \"" + std::string(SourceName(preview.folderSource)) + "\"";
  json += ", \"preview_bits\": " + std::to_string(preview.previewBits);
  json += ", \"elevated\": " + Json(preview.elevated);
  const auto* gate = std::get_if<std::int32_t>(&preview.gate);
  json += ", \"gate\": {\"result\": " + JsonNumber(preview.gate) +
          ", \"open\": " + (gate != nullptr ? Json(GateOpens(*gate)) : "null") +
          ", \"error\": " + JsonError(preview.gate) + "}";

  const ErrorFact* ostrelError = nullptr;
  for (const auto* result :
       {&preview.platformId, &preview.majorVersion, &preview.minorVersion, &preview.buildNumber}) {
    if (ostrelError == nullptr) ostrelError = std::get_if<ErrorFact>(result);
  }
  json += ", \"ostrel\": {\"platform_id\": " + JsonNumber(preview.platformId) +
          ", \"major\": " + JsonNumber(preview.majorVersion) +
          ", \"minor\": " + JsonNumber(preview.minorVersion) +
          ", \"build_number\": " + JsonNumber(preview.buildNumber) +
          ", \"error\": " + JsonErrorOrNull(ostrelError) + "}";

  json += ", \"registry\": [";
  for (std::size_t i = 0; i < preview.registry.size(); ++i) {
    const RegistryFact& value = preview.registry[i];
    json += std::string(i > 0 ? ", " : "") + "{\"key\": " + Json(value.key) +
            ", \"name\": " + Json(value.name) + ", \"text\": " + Json(value.text) +
            ", \"length\": " + std::to_string(value.text.size()) + "}";
  }
  json += "]";

  json += ", \"systemroot\": " + Json(preview.systemRoot);
  json += ", \"syswow64\": {\"path\": " + Json(preview.sysWow64Path) +
          ", \"attributes\": " + JsonNumber(preview.sysWow64Attributes) +
          ", \"error\": " + JsonError(preview.sysWow64Attributes) + "}";
  json += ", \"mbmodel\": " + JsonText(preview.mbModel);

  const auto* label = std::get_if<std::wstring>(&preview.label);
  json += ", \"label\": " + (label != nullptr ? Json(*label) : "null");
  json += ", \"label_error\": " + JsonError(preview.label);
  json += ", \"bits\": " + std::to_string(preview.bits);
  json += ", \"plan\": " + JsonPlan(preview.plan);

  json += ", \"branches\": [";
  for (std::size_t i = 0; i < preview.branches.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonBranch(preview.branches[i]);
  }
  const Branch& first = preview.branches.front();
  json += "], \"outcome\": \"" + std::string(OutcomeName(first)) + "\"";
  json += ", \"exit_code\": " + std::to_string(first.exitCode);
  json += ", \"fatal\": " + JsonFatal(first.fatal);
  json += ", \"summary\": " + Json(FromUtf8(Summary(preview)));
  return json + "}\n";
}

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
