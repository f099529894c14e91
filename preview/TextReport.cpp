#include "preview/TextReport.h"

#include <cstdint>
#include <utility>

#include "launcher/Bitness.h"
#include "launcher/ModelProbes.h"
#include "preview/Words.h"

namespace launcher::preview {
namespace {

// Tests the optional first and the variant inside it second, so a read that failed shows its error
// and not the words for one no run reached. `show` is only called with a real value.
template <typename T, typename Show>
std::string ResultText(const Reached<ReadResult<T>>& result, Show show) {
  if (!result) return kNotReached;
  if (const auto* error = std::get_if<ErrorFact>(&*result)) return ErrorText(*error);
  return show(std::get<T>(*result));
}

// A text that was reached but is empty still goes to `show`; only an absent one gives the
// not-reached words.
std::string ReachedText(const Reached<std::wstring>& text, std::string (*show)(std::wstring_view)) {
  return text ? show(*text) : kNotReached;
}

class TextReport {
 public:
  void Line(std::string_view label, const std::string& text) {
    std::string head(label);
    // Pads and cuts alike: "gate" gets nine spaces to fill 13 columns, while a label longer than
    // 13 characters would lose its end.
    head.resize(kLabelWidth, ' ');
    text_ += head + text + "\n";
  }
  // More lines of the last label; blank ones stay blank.
  void More(const std::string& text) {
    text_ += text.empty() ? "\n" : std::string(kLabelWidth, ' ') + text + "\n";
  }
  // Moves the text out, so this has to be the last call on the report.
  std::string Take() { return std::move(text_); }

 private:
  static constexpr std::size_t kLabelWidth = 13;
  std::string text_;
};

std::string ListedFileText(const ListedFileFact& file) {
  std::string found = file.found == FileFound::NotReached ? kNotReached : FoundName(file.found);
  if (file.error) found += ", " + ErrorText(*file.error);
  return Shown(file.path) + ": " + std::to_string(file.size) + " bytes, SHA-256 " +
         HexDigest(file.sha256) + ": " + found;
}

void FileListText(TextReport& report, const std::optional<FileListFact>& list) {
  if (!list) {
    report.Line("file list", "none: Launcher.exe carries no file list, so it checks no file");
  } else if (list->damaged) {
    report.Line("file list",
                "damaged (" + *list->damaged + "): the launcher stops at its first check");
  } else {
    report.Line("file list", "Launcher.exe's, each file as the runs' checks found it:");
    for (const ListedFileFact& file : list->files) report.More(ListedFileText(file));
  }
}

// Shown only by a preview that carries a file list of its own; each file
// that isn't the listed one also in the words the preview refuses a library in.
void OwnFileListText(TextReport& report, const std::optional<FileListFact>& own) {
  if (!own) return;
  if (own->damaged) {
    report.Line("own list", "damaged (" + *own->damaged + ")");
    return;
  }
  report.Line("own list", "this LauncherPreview's, each file of the disc held against it:");
  for (const ListedFileFact& file : own->files) report.More(ListedFileText(file));
  for (const ListedFileFact& file : own->files) {
    if (std::string words = OwnFileListWords(file); !words.empty()) report.More(words);
  }
}

void RegistryText(TextReport& report, const Preview& preview) {
  const std::string wow64 = !preview.wow64 ? kNotReached : *preview.wow64 ? "yes" : "no";
  report.Line("registry", "HKEY_LOCAL_MACHINE, read by a " + std::to_string(preview.previewBits) +
                              "-bit program; under WOW64: " + wow64);
  for (const RegistryFact& value : preview.registry) {
    const std::string view = value.view ? std::string(" (") + ViewWords(*value.view) + ")" : "";
    report.More(Shown(value.key) + "\\" + Shown(value.name) + " = " +
                ReachedText(value.text, WithLength) + view);
  }
}

}  // namespace

std::string FormatText(const Preview& preview) {
  TextReport report;
  report.Line("folder", Shown(preview.folder) + " (" + SourceName(preview.folderSource) + ")");
  report.Line("elevated", preview.elevated ? "yes" : "no");
  report.Line("Windows", std::to_string(preview.windows.major) + "." +
                             std::to_string(preview.windows.minor) + " " +
                             MachineName(preview.windows.machine) +
                             ", as each program's file is judged for it");
  if (!preview.elevated) {
    report.More("Launcher.exe asks to run elevated: the privilege gate's answer here is yours,");
    report.More("not the launcher's, so the gate is a branch: it opens, or it stays closed.");
    report.More("Files only administrators may read, drives mapped for you alone and files");
    report.More("still being written may look otherwise to the elevated launcher.");
  }
  report.Line("gate",
              "IsAccessToNTServiceAllowed = " + ResultText(preview.gate, [](std::int32_t result) {
                return std::to_string(result) + " (0x" +
                       Hex(static_cast<std::uint32_t>(result), 8) + "): " + GateWords(result);
              }));

  const auto number = [](std::int32_t value) { return std::to_string(value); };
  report.Line("Ostrel.dll", "GetPlatformId = " + ResultText(preview.platformId, number));
  report.More("GetMajorVersion = " + ResultText(preview.majorVersion, number));
  report.More("GetMinorVersion = " + ResultText(preview.minorVersion, number));
  report.More("GetBuildNumber = " + ResultText(preview.buildNumber, [](std::int32_t value) {
                return std::to_string(value) + " (0x" + Hex(static_cast<std::uint32_t>(value), 8) +
                       ")";
              }));

  RegistryText(report, preview);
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
  report.Line(ToUtf8(kModelValue),
              ReachedText(preview.mbModel, WithLength) + " (" + ViewWords(kModelView) + ")");
  FileListText(report, preview.fileList);
  OwnFileListText(report, preview.ownFileList);
  for (const Branch& branch : preview.branches) {
    report.More("");
    report.Line("if", BranchTitle(branch) + ":");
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

}  // namespace launcher::preview
