// The words of the report, in one home for the text, the JSON, the HTML and
// the timeline: a step, a branch's name and title (what it assumes), its
// summary, and how a text read from the system is shown (control
// characters as \xHH, quoted so its spaces show).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/Sha256Digest.h"
#include "preview/Report.h"
#include "preview/Utf8.h"

namespace launcher::preview {

inline constexpr const char* kNotReached = "not reached by the run";

// `value` in `digits` upper-case hex digits.
std::string Hex(std::uint32_t value, int digits);
bool IsControl(std::uint32_t c);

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

std::string Shown(std::wstring_view text);
std::string Quoted(std::wstring_view text);
// Quoted, with its length in characters.
std::string WithLength(std::wstring_view text);
std::string ErrorText(const ErrorFact& error);
std::string HexDigest(const Sha256Digest& digest);

const char* FoundName(FileFound found);
// A refusal by this LauncherPreview's own file list: "<description> (Windows
// error <number>, by this LauncherPreview's own file list)".
std::string ByOwnFileList(const std::string& description, std::uint32_t number);
// A file held against this LauncherPreview's own file list that isn't the
// listed one, so refused (ByOwnFileList): "Kestrin_64.exe is not the file the
// disc was made with (Windows error 577, ...)"; empty for one that matches.
std::string OwnFileListWords(const ListedFileFact& file);
const char* ModeName(ShowMode mode);
const char* SourceName(FolderSource source);
const char* MachineName(Machine machine);
// "native" (the system's own view) or "own" (this program's: the 32-bit copy
// of SOFTWARE under WOW64).
const char* ViewName(RegistryView view);
// The same in words: "the system's own view", "this program's own view".
const char* ViewWords(RegistryView view);
// How a branch was seen to end, in its own record and as the preview's
// outcome.
const char* EndingName(const Branch& branch);
const char* OutcomeName(const Branch& branch);

// The gate's answer in words: open, or why it is closed.
std::string GateWords(std::int32_t result);
// One step of a timeline.
std::string StepText(const Step& step);
// "only"; the probe's "model-at-first-read", "model-never",
// "driver-at-once", "driver-no-board", "driver-never"; not elevated, each of
// those after "gate-opens/" (or "gate-opens" alone where the run ends before
// a probe), and "gate-closed".
std::string BranchName(const Branch& branch);
// What the branch assumes, as its own steps show it.
std::string BranchTitle(const Branch& branch);
// "if <title>: ", then the edition and bits the branch met, what it starts
// and how it ends.
std::string BranchSummary(const Preview& preview, const Branch& branch);
// The first line of the text: the first branch's summary.
std::string Summary(const Preview& preview);

}  // namespace launcher::preview
