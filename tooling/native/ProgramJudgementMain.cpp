// program_judgement --windows MAJOR.MINOR/MACHINE... [--] FILE...: for each file,
// what the judgement (preview/ProgramJudgement.h) reads of it and its
// verdicts on each Windows named (MACHINE x86 or x64): as a program
// CreateProcess starts, and as a library a process of either machine loads.
// JSON on stdout, the files in the order given, for the disc check
// (tooling/disc/pe.py), so no Python judges a program again.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nlohmann/json.hpp"
#include "preview/ProgramJudgement.h"
#include "tooling/native/HostProgramFile.h"

namespace {

using launcher::Machine;
using launcher::ProgramFacts;
using launcher::ProgramKind;
using launcher::Rule;
using launcher::ThisWindows;
using launcher::Verdict;

struct NamedWindows {
  std::string name;  // as given: "6.1/x64"
  ThisWindows windows;
};

const char* MachineName(Machine machine) { return machine == Machine::X64 ? "x64" : "x86"; }

// "MAJOR.MINOR/MACHINE"; false when it is none.
bool ParseWindows(std::string_view text, ThisWindows& windows) {
  std::istringstream in{std::string(text)};
  char dot = 0;
  char slash = 0;
  std::string machine;
  if (!(in >> windows.major >> dot >> windows.minor >> slash >> machine) || dot != '.' ||
      slash != '/' || !in.eof()) {
    return false;
  }
  if (machine != "x86" && machine != "x64") return false;
  windows.machine = machine == "x64" ? Machine::X64 : Machine::X86;
  return true;
}

const char* KindName(ProgramKind kind) {
  switch (kind) {
    case ProgramKind::kNotOpened: return "not opened";
    case ProgramKind::kNoImage: return "no image";
    case ProgramKind::kFarHeaders: return "far headers";
    case ProgramKind::kDos: return "DOS";
    case ProgramKind::kNe: return "NE";
    case ProgramKind::kLe: return "LE";
    case ProgramKind::kPe: return "PE";
  }
  return "?";
}

const char* RuleName(Rule rule) {
  switch (rule) {
    case Rule::kStarts: return "starts";
    case Rule::kNotOpened: return "not opened";
    case Rule::kNoImage: return "no image";
    case Rule::kFarHeaders: return "far headers";
    case Rule::kDosProgram: return "DOS program";
    case Rule::kOtherMachine: return "other machine";
    case Rule::kBadMagic: return "bad magic";
    case Rule::kNotExecutable: return "not executable";
    case Rule::kDll: return "DLL";
    case Rule::kTruncated: return "truncated";
    case Rule::kNative: return "native";
    case Rule::kOtherSubsystem: return "other subsystem";
    case Rule::kBelowOldest: return "below oldest";
    case Rule::kNewerWindows: return "newer Windows";
  }
  return "?";
}

nlohmann::json VerdictJson(const Verdict& verdict) {
  return {{"rule", RuleName(verdict.rule)}, {"error", verdict.error}};
}

nlohmann::json FileJson(const std::string& path, const std::vector<NamedWindows>& on) {
  const ProgramFacts facts = launcher::ReadProgramFacts(launcher::host::ReadProgramFile(path));
  nlohmann::json verdicts = nlohmann::json::object();
  for (const NamedWindows& windows : on) {
    nlohmann::json library = nlohmann::json::object();
    for (const Machine loader : {Machine::X86, Machine::X64}) {
      library[MachineName(loader)] = VerdictJson(
          launcher::JudgeLibraryFacts(facts, windows.windows, static_cast<std::uint16_t>(loader)));
    }
    verdicts[windows.name] = {
        {"program", VerdictJson(launcher::JudgeProgramFacts(facts, windows.windows))},
        {"library", std::move(library)}};
  }
  return {{"path", path},
          {"kind", KindName(facts.kind)},
          {"open_error", facts.openError},
          {"length", facts.length},
          {"machine", facts.machine},
          {"characteristics", facts.characteristics},
          {"magic", facts.magic},
          {"subsystem", facts.subsystem},
          {"subsystem_version", {facts.subsystemVersion.major, facts.subsystemVersion.minor}},
          {"os_version", {facts.osVersion.major, facts.osVersion.minor}},
          {"reach", facts.reach},
          {"verdicts", std::move(verdicts)}};
}

int Usage() {
  std::fputs("usage: program_judgement --windows MAJOR.MINOR/{x86,x64}... [--] FILE...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<NamedWindows> on;
  std::vector<std::string> files;
  bool options = true;  // until "--": every argument after it is a file
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool option = options && argument.starts_with("-");
    if (!option) {
      files.emplace_back(argument);
    } else if (argument == "--") {
      options = false;
    } else if (argument == "--windows" && i + 1 < argc) {
      NamedWindows windows{argv[++i], {}};
      if (!ParseWindows(windows.name, windows.windows)) return Usage();
      on.push_back(std::move(windows));
    } else {
      return Usage();
    }
  }
  if (on.empty() || files.empty()) return Usage();
  try {
    nlohmann::json judged = nlohmann::json::array();
    for (const std::string& file : files) judged.push_back(FileJson(file, on));
    const nlohmann::json out = {{"files", std::move(judged)}};
    // A path that is no UTF-8 is written with U+FFFD: the files come in the
    // order given.
    std::puts(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "program_judgement: %s\n", error.what());
    return 1;
  }
}
