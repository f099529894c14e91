#include "preview/JsonReport.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "launcher/WinIoResult.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

// Ordered: the keys stay in the order the docs list them.
using Json = nlohmann::ordered_json;

// Every text goes through our own conversion, so the library only ever sees
// well-formed UTF-8 and a lone surrogate or stray byte is U+FFFD as in the
// text report.
std::string Text(std::wstring_view text) { return ToUtf8(text); }
std::string Text(std::string_view utf8) { return ToUtf8(FromUtf8(utf8)); }

// An empty text stays an empty string; only an absent one is null.
Json TextOrNull(const std::optional<std::wstring>& text) {
  return text ? Json(Text(*text)) : Json(nullptr);
}

Json ErrorJson(const ErrorFact& error) {
  return {{"number", error.number},
          {"description", Text(error.description)},
          {"message", Text(error.message)}};
}

Json ErrorOrNull(const ErrorFact* error) {
  return error != nullptr ? ErrorJson(*error) : Json(nullptr);
}

// Null both when no run reached the read and when it failed; ErrorOf tells the two apart. The
// pointer is into the result and lasts only as long as it does.
template <typename T>
const T* ValueOf(const Reached<ReadResult<T>>& result) {
  return result ? std::get_if<T>(&*result) : nullptr;
}

template <typename T>
const ErrorFact* ErrorOf(const Reached<ReadResult<T>>& result) {
  return result ? std::get_if<ErrorFact>(&*result) : nullptr;
}

template <typename T>
Json NumberOrNull(const Reached<ReadResult<T>>& result) {
  const T* value = ValueOf(result);
  return value != nullptr ? Json(*value) : Json(nullptr);
}

Json PlanJson(const std::optional<PlanFact>& plan) {
  if (!plan) return nullptr;
  // The probe follows from the tool alone: a plan without one is the driver probe, and its tool
  // key is null.
  return {{"probe", plan->tool ? "tool" : "driver"},
          {"tool", TextOrNull(plan->tool)},
          {"tool_path", TextOrNull(plan->toolPath)},
          {"setup", Text(plan->setup)},
          {"setup_path", Text(plan->setupPath)}};
}

Json FileListJson(const std::optional<FileListFact>& list) {
  if (!list) return nullptr;
  // Made an array at once: a default Json is null, and a list without files would then be written
  // as null, not as an empty array.
  Json files = Json::array();
  for (const ListedFileFact& file : list->files) {
    files.push_back({{"path", Text(file.path)},
                     {"size", file.size},
                     {"sha256", HexDigest(file.sha256)},
                     {"found", FoundName(file.found)},
                     {"error", file.error ? ErrorJson(*file.error) : Json(nullptr)}});
  }
  return {{"damaged", list->damaged ? Json(Text(*list->damaged)) : Json(nullptr)},
          {"files", std::move(files)}};
}

Json StepJson(const Step& step) {
  // A braced list of pairs that each begin with a string becomes an object, so a step at 5 starts
  // as an object with ms 5, not as an array.
  Json json = {{"ms", step.ms}};
  // Shared by Failed and Fatal. It adds its keys where it is called, so they follow "what" in the
  // one and come before "message" in the other.
  const auto failure = [&json, &step] {
    json["number"] = step.number;
    json["description"] = Text(step.description);
  };
  // There is no default: a kind without a case would be written with its ms alone.
  switch (step.kind) {
    case StepKind::Gate:
      json["step"] = "gate";
      json["result"] = step.result;
      json["open"] = GateOpens(step.result);
      json["assumed"] = step.assumed;
      break;
    case StepKind::Label:
      json["step"] = "label";
      json["label"] = Text(step.name);
      break;
    case StepKind::Bits:
      json["step"] = "bits";
      json["bits"] = step.result;
      break;
    case StepKind::Start:
      json["step"] = "start";
      json["program"] = Text(step.name);
      json["path"] = Text(step.text);
      json["command_line"] = Text(step.commandLine);
      json["mode"] = ModeName(step.mode);
      json["show"] = static_cast<int>(step.mode);
      json["folder"] = Text(step.folder);
      break;
    case StepKind::Wait:
      json["step"] = "wait";
      json["wait_ms"] = step.number;
      break;
    case StepKind::Read:
      json["step"] = "read";
      json["value"] = Text(step.name);
      json["text"] = Text(step.text);
      break;
    case StepKind::Call:
      json["step"] = "call";
      json["function"] = Text(step.name);
      json["result"] = step.result;
      json["called"] = false;
      break;
    case StepKind::Failed:
      json["step"] = "failed";
      json["what"] = Text(step.name);
      failure();
      break;
    case StepKind::Resume: json["step"] = "resume"; break;
    case StepKind::Fatal:
      json["step"] = "fatal";
      failure();
      json["message"] = Text(step.message);
      break;
    case StepKind::Exit:
      json["step"] = "exit";
      json["code"] = step.result;
      break;
  }
  return json;
}

Json FatalJson(const std::optional<Step>& fatal) {
  if (!fatal) return nullptr;
  return {{"number", fatal->number},
          {"description", Text(fatal->description)},
          {"message", Text(fatal->message)}};
}

Json BranchJson(const Branch& branch) {
  Json steps = Json::array();
  for (const Step& step : branch.steps) steps.push_back(StepJson(step));
  return {{"name", BranchName(branch)},
          {"title", Text(BranchTitle(branch))},
          {"steps", std::move(steps)},
          {"ending", EndingName(branch)},
          {"exit_code", branch.exitCode}};
}

}  // namespace

std::string FormatJson(const Preview& preview) {
  Json json;
  json["folder"] = Text(preview.folder);
  json["folder_source"] = SourceName(preview.folderSource);
  json["preview_bits"] = preview.previewBits;
  json["elevated"] = preview.elevated;
  json["windows"] = {{"major", preview.windows.major},
                     {"minor", preview.windows.minor},
                     {"machine", MachineName(preview.windows.machine)}};
  json["wow64"] = preview.wow64 ? Json(*preview.wow64) : Json(nullptr);
  const auto* gate = ValueOf(preview.gate);
  json["gate"] = {{"result", NumberOrNull(preview.gate)},
                  {"open", gate != nullptr ? Json(GateOpens(*gate)) : Json(nullptr)},
                  {"error", ErrorOrNull(ErrorOf(preview.gate))}};

  // The first of Ostrel.dll's reads that failed: the run stops there.
  const ErrorFact* ostrelError = nullptr;
  for (const auto* result :
       {&preview.platformId, &preview.majorVersion, &preview.minorVersion, &preview.buildNumber}) {
    if (ostrelError == nullptr) ostrelError = ErrorOf(*result);
  }
  json["ostrel"] = {{"platform_id", NumberOrNull(preview.platformId)},
                    {"major", NumberOrNull(preview.majorVersion)},
                    {"minor", NumberOrNull(preview.minorVersion)},
                    {"build_number", NumberOrNull(preview.buildNumber)},
                    {"error", ErrorOrNull(ostrelError)}};

  Json registry = Json::array();
  for (const RegistryFact& value : preview.registry) {
    registry.push_back({{"key", Text(value.key)},
                        {"name", Text(value.name)},
                        {"view", value.view ? Json(ViewName(*value.view)) : Json(nullptr)},
                        {"text", TextOrNull(value.text)},
                        {"length", value.text ? Json(value.text->size()) : Json(nullptr)}});
  }
  json["registry"] = std::move(registry);

  json["systemroot"] = TextOrNull(preview.systemRoot);
  json["syswow64"] = {{"path", TextOrNull(preview.sysWow64Path)},
                      {"attributes", NumberOrNull(preview.sysWow64Attributes)},
                      {"error", ErrorOrNull(ErrorOf(preview.sysWow64Attributes))}};
  json["file_list"] = FileListJson(preview.fileList);
  json["own_file_list"] = FileListJson(preview.ownFileList);
  json["mbmodel"] =
      preview.mbModel ? Json{{"text", Text(*preview.mbModel)}, {"length", preview.mbModel->size()}}
                      : Json(nullptr);

  const auto* label = ValueOf(preview.label);
  json["label"] = label != nullptr ? Json(Text(*label)) : Json(nullptr);
  json["label_error"] = ErrorOrNull(ErrorOf(preview.label));
  json["bits"] = preview.bits ? Json(*preview.bits) : Json(nullptr);
  json["plan"] = PlanJson(preview.plan);

  // The facts no run reached, by their keys above.
  Json notReached = Json::array();
  const auto add = [&notReached](bool reached, const char* key) {
    if (!reached) notReached.push_back(key);
  };
  add(preview.gate.has_value(), "gate");
  add(preview.platformId.has_value(), "ostrel");
  add(preview.systemRoot.has_value(), "systemroot");
  add(preview.sysWow64Attributes.has_value(), "syswow64");
  add(preview.mbModel.has_value(), "mbmodel");
  add(preview.label.has_value(), "label");
  add(preview.bits.has_value(), "bits");
  json["not_reached"] = std::move(notReached);

  Json branches = Json::array();
  for (const Branch& branch : preview.branches) branches.push_back(BranchJson(branch));
  json["branches"] = std::move(branches);
  const Branch& first = preview.branches.front();
  json["outcome"] = OutcomeName(first);
  json["exit_code"] = first.exitCode;
  json["fatal"] = FatalJson(first.fatal);
  json["summary"] = Text(Summary(preview));
  // Replace, not throw: the texts are well-formed already (Text above).
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace launcher::preview
