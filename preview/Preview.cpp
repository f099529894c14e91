#include "preview/Preview.h"

#include <array>
#include <type_traits>
#include <utility>

#include "inspect/RegistryText.h"
#include "inspect/WindowsEdition.h"
#include "launcher/BitnessTest.h"
#include "launcher/LaunchPlan.h"
#include "launcher/ReportedRun.h"
#include "launcher/WinIoResult.h"
#include "platform/FatalErrorText.h"
#include "platform/FolderPath.h"
#include "preview/ReadOnlyPlatform.h"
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

// Reads through the read-only view and keeps what a failed read raised as
// the launcher would state it.
class Reader {
 public:
  Reader(ReadOnlyPlatform& view, DescribeError describe) : view_(view), describe_(describe) {}

  template <typename Read>
  ReadResult<std::invoke_result_t<Read>> Attempt(Read read) {
    try {
      return read();
    } catch (const RefusedCall&) {
      throw;  // a fault of the preview itself, no fact about the system
    } catch (...) {
      return CurrentError();
    }
  }

 private:
  ErrorFact CurrentError() {
    // The launcher's own reading of whatever was thrown, unexpected kinds
    // included.
    ReportCurrentError(view_);
    const LauncherError error = view_.TakeReportedError().value();
    const std::wstring systemText =
        describe_ != nullptr ? describe_(error.Number()) : std::wstring();
    return {error.Number(), error.Description(),
            FatalErrorText(FromUtf8(error.Description()), error.Number(), systemText,
                           FromUtf8(error.Subject()))};
  }

  ReadOnlyPlatform& view_;
  DescribeError describe_;
};

ProgramFact Program(Platform& view, std::wstring_view folder, std::wstring_view relativePath) {
  std::wstring path = JoinPath(folder, relativePath);
  bool present = false;
  try {
    present = (view.ReadFileAttributes(path) & kFileAttributeDirectory) == 0;
  } catch (const LauncherError&) {
    // Missing or unreadable: the launcher could start neither.
  }
  return {std::wstring(relativePath), std::move(path), present};
}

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

std::string ProgramText(const ProgramFact& program) {
  return Shown(program.relativePath) + " at " + Shown(program.path) + ": " +
         (program.present ? "present" : "missing");
}

void OutcomeText(const Preview& preview, TextReport& report) {
  switch (EndingOf(preview)) {
    case Ending::Fatal: {
      report.Line("outcome",
                  "the launcher would show its fatal-error message and end with exit code 1:");
      std::wstring_view message = FatalError(preview)->message;
      for (;;) {
        const std::size_t end = message.find(L'\n');
        report.More(Shown(message.substr(0, end)));
        if (end == std::wstring_view::npos) return;
        message.remove_prefix(end + 1);
      }
    }
    case Ending::EndsSilently:
      report.Line("outcome", "the launcher would end silently at the privilege gate");
      report.More("(Launcher.exe asks to run elevated: run this from an elevated prompt");
      report.More("for its answer)");
      return;
    case Ending::RunsPlan: {
      const PlanFact& plan = *preview.plan;
      report.Line("outcome",
                  "the launcher would run the probe, then start " + Shown(plan.setup.relativePath));
      if ((plan.tool && !plan.tool->present) || !plan.setup.present) {
        report.More("but a missing program can't be started: that would end the launcher");
        report.More("in its fatal-error message");
      }
      return;
    }
  }
}

std::wstring_view OutcomeName(Ending ending) {
  switch (ending) {
    case Ending::RunsPlan: return L"runs_plan";
    case Ending::EndsSilently: return L"ends_silently";
    case Ending::Fatal: return L"fatal";
  }
  return L"";
}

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

std::string JsonPlan(const std::optional<PlanFact>& plan) {
  if (!plan) return "null";
  const auto& tool = plan->tool;
  return std::string("{\"probe\": ") + (tool ? "\"tool\"" : "\"driver\"") +
         ", \"tool\": " + (tool ? Json(tool->relativePath) : "null") +
         ", \"tool_path\": " + (tool ? Json(tool->path) : "null") +
         ", \"tool_present\": " + (tool ? Json(tool->present) : "null") +
         ", \"setup\": " + Json(plan->setup.relativePath) +
         ", \"setup_path\": " + Json(plan->setup.path) +
         ", \"setup_present\": " + Json(plan->setup.present) + "}";
}

}  // namespace

Preview MakePreview(Platform& system, std::wstring_view folder, DescribeError describe) {
  ReadOnlyPlatform view(system);
  Reader reader(view, describe);
  Preview preview{};
  preview.folder = folder;
  preview.previewBits = static_cast<int>(sizeof(void*) * 8);

  // The launcher's steps in its order. Each runs even where the launcher
  // would have stopped before it, so the report is whole.
  preview.gate = reader.Attempt([&view] { return view.IsAccessToNTServiceAllowed(); });
  preview.label = reader.Attempt([&view] { return GetWindowsEdition(view); });
  preview.sysWow64Path = SysWow64Path(view);
  preview.sysWow64Attributes =
      reader.Attempt([&view, &preview] { return view.ReadFileAttributes(preview.sysWow64Path); });
  // A failed read counts as 32-bit, as in the run.
  const auto* attributes = std::get_if<std::uint32_t>(&preview.sysWow64Attributes);
  const bool is64 = attributes != nullptr && IsSysWow64Folder(*attributes);
  preview.bits = is64 ? 64 : 32;
  if (const auto* label = std::get_if<EditionLabel>(&preview.label)) {
    const LaunchPlan plan = ChooseLaunchPlan(*label, is64);
    preview.plan = PlanFact{std::nullopt, Program(view, folder, plan.setupProgram)};
    if (plan.tool) preview.plan->tool = Program(view, folder, *plan.tool);
  }

  // More than the classifier reads here: all of Ostrel.dll's numbers and
  // every value it might read, as it reads them.
  preview.platformId = reader.Attempt([&view] { return view.GetPlatformId(); });
  preview.majorVersion = reader.Attempt([&view] { return view.GetMajorVersion(); });
  preview.minorVersion = reader.Attempt([&view] { return view.GetMinorVersion(); });
  preview.buildNumber = reader.Attempt([&view] { return view.GetBuildNumber(); });
  for (const auto& [key, name] : kEditionValues) {
    const std::wstring keyPath(key);
    const std::wstring valueName(name);
    preview.registry.push_back({keyPath, valueName, GetRegistryText(view, keyPath, valueName)});
  }
  preview.systemRoot = view.ReadEnvironmentVariable(L"systemroot");
  preview.mbModel = GetRegistryText(view, L"SOFTWARE\\VORTANEX", L"MBModel");
  return preview;
}

const ErrorFact* FatalError(const Preview& preview) {
  if (const auto* error = std::get_if<ErrorFact>(&preview.gate)) return error;
  if (!GateOpens(std::get<std::int32_t>(preview.gate))) return nullptr;
  return std::get_if<ErrorFact>(&preview.label);
}

Ending EndingOf(const Preview& preview) {
  if (FatalError(preview) != nullptr) return Ending::Fatal;
  return GateOpens(std::get<std::int32_t>(preview.gate)) ? Ending::RunsPlan : Ending::EndsSilently;
}

int ExitCode(const Preview& preview) { return EndingOf(preview) == Ending::Fatal ? 1 : 0; }

std::string FormatText(const Preview& preview) {
  TextReport report;
  report.Line("folder", Shown(preview.folder));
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

  report.Line("edition", ResultText(preview.label,
                                    [](EditionLabel label) { return Shown(LabelText(label)); }));
  report.Line("bits", std::to_string(preview.bits));
  if (preview.plan) {
    const PlanFact& plan = *preview.plan;
    if (plan.tool) {
      report.Line("probe", "tool, started minimized, then MBModel read");
      report.Line("tool", ProgramText(*plan.tool));
    } else {
      report.Line("probe", "driver: WinIo.dll's InitializeWinIo and GetSMBiosInfo");
    }
    report.Line("setup", ProgramText(plan.setup));
  } else {
    report.Line("probe", "none without an edition");
  }
  report.Line("MBModel", WithLength(preview.mbModel));
  OutcomeText(preview, report);
  return "LauncherPreview: what Launcher.exe would do on this PC. Nothing is started.\n" +
         report.Take();
}

std::string FormatJson(const Preview& preview) {
  std::string json = "{\"folder\": " + Json(preview.folder);
  json += ", \"preview_bits\": " + std::to_string(preview.previewBits);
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

  const auto* label = std::get_if<EditionLabel>(&preview.label);
  json += ", \"label\": " + (label != nullptr ? Json(LabelText(*label)) : "null");
  json += ", \"label_error\": " + JsonError(preview.label);
  json += ", \"bits\": " + std::to_string(preview.bits);
  json += ", \"plan\": " + JsonPlan(preview.plan);
  json += ", \"mbmodel\": " + JsonText(preview.mbModel);

  json += ", \"outcome\": " + Json(OutcomeName(EndingOf(preview)));
  json += ", \"fatal\": " + JsonErrorOrNull(FatalError(preview));
  return json + "}\n";
}

}  // namespace launcher::preview
