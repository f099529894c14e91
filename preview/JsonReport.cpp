#include "preview/JsonReport.h"

#include <cstdint>
#include <optional>

#include "launcher/WinIoResult.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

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
const T* ValueOf(const Reached<ReadResult<T>>& result) {
  return result ? std::get_if<T>(&*result) : nullptr;
}

template <typename T>
std::string JsonError(const Reached<ReadResult<T>>& result) {
  return JsonErrorOrNull(result ? std::get_if<ErrorFact>(&*result) : nullptr);
}

template <typename T>
std::string JsonNumber(const Reached<ReadResult<T>>& result) {
  const T* value = ValueOf(result);
  return value != nullptr ? std::to_string(*value) : "null";
}

std::string JsonText(std::wstring_view text) {
  return "{\"text\": " + Json(text) + ", \"length\": " + std::to_string(text.size()) + "}";
}

std::string JsonOrNull(const std::optional<std::wstring>& text) {
  return text ? Json(*text) : "null";
}

std::string JsonTextOrNull(const Reached<std::wstring>& text) {
  return text ? JsonText(*text) : "null";
}

std::string JsonPlan(const std::optional<PlanFact>& plan) {
  if (!plan) return "null";
  return std::string("{\"probe\": ") + (plan->tool ? "\"tool\"" : "\"driver\"") +
         ", \"tool\": " + JsonOrNull(plan->tool) +
         ", \"tool_path\": " + JsonOrNull(plan->toolPath) + ", \"setup\": " + Json(plan->setup) +
         ", \"setup_path\": " + Json(plan->setupPath) + "}";
}

std::string JsonFileList(const std::optional<FileListFact>& list) {
  if (!list) return "null";
  std::string json = "{\"damaged\": " + (list->damaged ? Json(FromUtf8(*list->damaged)) : "null") +
                     ", \"files\": [";
  for (std::size_t i = 0; i < list->files.size(); ++i) {
    const ListedFileFact& file = list->files[i];
    json += std::string(i > 0 ? ", " : "") + "{\"path\": " + Json(file.path) +
            ", \"size\": " + std::to_string(file.size) + ", \"sha256\": \"" +
            HexDigest(file.sha256) + "\", \"found\": \"" + FoundName(file.found) +
            "\", \"error\": " + (file.error ? Json(*file.error) : "null") + "}";
  }
  return json + "]}";
}

std::string JsonFailure(const Step& step) {
  return ", \"number\": " + std::to_string(step.number) +
         ", \"description\": " + Json(FromUtf8(step.description));
}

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

std::string JsonFatal(const std::optional<Step>& fatal) {
  if (!fatal) return "null";
  return "{\"number\": " + std::to_string(fatal->number) +
         ", \"description\": " + Json(FromUtf8(fatal->description)) +
         ", \"message\": " + Json(fatal->message) + "}";
}

std::string JsonBranch(const Branch& branch) {
  std::string json = "{\"name\": \"" + BranchName(branch) +
                     "\", \"title\": " + Json(FromUtf8(BranchTitle(branch))) + ", \"steps\": [";
  for (std::size_t i = 0; i < branch.steps.size(); ++i) {
    json += (i > 0 ? ", " : "") + JsonStep(branch.steps[i]);
  }
  return json + "], \"ending\": \"" + EndingName(branch) +
         "\", \"exit_code\": " + std::to_string(branch.exitCode) + "}";
}
}  // namespace

std::string FormatJson(const Preview& preview) {
  std::string json = "{\"folder\": " + Json(preview.folder);
  json += ", \"folder_source\": \"" + std::string(SourceName(preview.folderSource)) + "\"";
  json += ", \"preview_bits\": " + std::to_string(preview.previewBits);
  json += ", \"elevated\": " + Json(preview.elevated);
  json += ", \"windows\": {\"major\": " + std::to_string(preview.windows.major) +
          ", \"minor\": " + std::to_string(preview.windows.minor) + ", \"machine\": \"" +
          MachineName(preview.windows.machine) + "\"}";
  const auto* gate = ValueOf(preview.gate);
  json += ", \"gate\": {\"result\": " + JsonNumber(preview.gate) +
          ", \"open\": " + (gate != nullptr ? Json(GateOpens(*gate)) : "null") +
          ", \"error\": " + JsonError(preview.gate) + "}";

  const ErrorFact* ostrelError = nullptr;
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
  const Branch& first = preview.branches.front();
  json += "], \"outcome\": \"" + std::string(OutcomeName(first)) + "\"";
  json += ", \"exit_code\": " + std::to_string(first.exitCode);
  json += ", \"fatal\": " + JsonFatal(first.fatal);
  json += ", \"summary\": " + Json(FromUtf8(Summary(preview)));
  return json + "}\n";
}

}  // namespace launcher::preview
