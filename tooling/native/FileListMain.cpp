// file_list: the file list in a launcher's slot, read and
// written by the launcher's own FileList unit, so the tooling
// (tooling/disc/file_list.py) never restates the slot's format. The tooling
// finds the slot's section in the PE file and names it by OFFSET and SIZE.
//
//   file_list read IMAGE OFFSET SIZE        "unfilled", or a line a file
//   file_list need IMAGE OFFSET SIZE        "required" (a release build) or "optional"
//   file_list write IMAGE OFFSET SIZE OUT   IMAGE with the file list on stdin in its
//                                           unfilled slot, to OUT
//   file_list unfill IMAGE OFFSET SIZE OUT  IMAGE with its slot unfilled, to OUT
//
// `read` says what the launcher reads, so a release build's unfilled slot
// is refused as damaged; `write` fills it all the same, and `write` and
// `unfill` keep the build's needed word.
// A file's line, read and written: PATH, SIZE and SHA-256 (hex), separated by
// tabs. Exit codes: 0 done; 1 the slot or the file list refused, why on stdout in
// one line; 2 the command line, or a file that can't be read or written; 3
// anything else (out of memory).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launcher/FileList.h"

namespace {

using launcher::DamagedFileList;
using Bytes = std::vector<std::uint8_t>;

constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kFault = 3;

constexpr std::string_view kUsageText =
    "usage: file_list read IMAGE OFFSET SIZE\n"
    "       file_list need IMAGE OFFSET SIZE\n"
    "       file_list write IMAGE OFFSET SIZE OUT   (a line a file on stdin: "
    "PATH\\tSIZE\\tSHA256)\n"
    "       file_list unfill IMAGE OFFSET SIZE OUT\n";

// Said, and the exit code to end with.
struct Ending {
  int code;
  std::string said;
};

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<launcher::Sha256Digest> Digest(std::string_view hex) {
  launcher::Sha256Digest digest{};
  if (hex.size() != 2 * digest.size()) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const auto [end, error] =
        std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, digest[i], 16);
    if (error != std::errc{} || end != hex.data() + 2 * i + 2) return std::nullopt;
  }
  return digest;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t b : bytes) hex += {kDigits[b >> 4], kDigits[b & 0xF]};
  return hex;
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::copy(bytes.begin(), bytes.end(), std::ostreambuf_iterator<char>(file));
  file.close();
  return static_cast<bool>(file);
}

// A file's line as the tooling writes it, its path widened as the file list names it.
struct Line {
  std::wstring path;
  std::uint64_t size;
  launcher::Sha256Digest sha256;
};

std::optional<Line> ParseLine(const std::string& line) {
  const auto first = line.find('\t');
  const auto second = line.find('\t', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  const auto size = Number(std::string_view(line).substr(first + 1, second - first - 1));
  const auto digest = Digest(std::string_view(line).substr(second + 1));
  if (!size || !digest) return std::nullopt;
  return Line{std::wstring(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(first)), *size,
              *digest};
}

// The file list on stdin, or why it can't be written.
std::variant<launcher::FileList, Ending> Listed() {
  std::vector<Line> lines;
  for (std::string text; std::getline(std::cin, text);) {
    const auto line = ParseLine(text);
    if (!line) return Ending{kUsage, "file_list: not a file's line: " + text};
    lines.push_back(*line);
  }
  const Ending refused{kRefused, "a file list must name " + launcher::ListedFilesInWords()};
  launcher::FileList list{};
  if (lines.size() != list.files.size()) return refused;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    list.files[i] = {lines[i].path, lines[i].size, lines[i].sha256};
  }
  // Either need will do: the names decide whether it can be written.
  if (!launcher::WrittenFileList(list, launcher::FileListNeed::kOptional)) return refused;
  // The names now are kListedFiles, which outlive `lines`.
  for (std::size_t i = 0; i < lines.size(); ++i) list.files[i].name = launcher::kListedFiles[i];
  return list;
}

// What `read` says of `slot`.
Ending Said(std::span<const std::uint8_t> slot) {
  const launcher::FileListReading reading = launcher::ReadFileList(slot);
  if (const auto* damaged = std::get_if<DamagedFileList>(&reading)) {
    return {kRefused, launcher::DamageInWords(*damaged, slot)};
  }
  const auto* list = std::get_if<launcher::FileList>(&reading);
  if (list == nullptr) return {0, "unfilled\n"};
  std::ostringstream said;
  for (const auto& file : list->files) {
    said << std::string(file.name.begin(), file.name.end()) << '\t' << file.size << '\t'
         << Hex(file.sha256) << '\n';
  }
  return {0, said.str()};
}

// What the build that left `slot` needs, or the refusal of a slot not ours.
std::variant<launcher::FileListNeed, Ending> NeedOf(std::span<const std::uint8_t> slot) {
  const auto need = launcher::FileListNeedOf(slot);
  if (!need) {
    return Ending{kRefused, launcher::DamageInWords({launcher::FileListDamage::kNotOurs, 0}, slot)};
  }
  return *need;
}

// `list` in place of `slot`, which must be unfilled, in a build of `need`.
std::variant<launcher::FileListSlotBytes, Ending> Filled(std::span<const std::uint8_t> slot,
                                                         const launcher::FileList& list,
                                                         launcher::FileListNeed need) {
  const launcher::FileListReading reading = launcher::ReadFileList(slot);
  const auto* damaged = std::get_if<DamagedFileList>(&reading);
  // A release build's unfilled slot is damaged to the launcher, and where
  // the release writes its file list.
  if (damaged != nullptr && damaged->why != launcher::FileListDamage::kMissing) {
    return Ending{kRefused, launcher::DamageInWords(*damaged, slot)};
  }
  if (std::holds_alternative<launcher::FileList>(reading)) {
    return Ending{kRefused, "the launcher already carries a file list"};
  }
  return *launcher::WrittenFileList(list, need);
}

Ending Run(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? std::string() : args[0];
  const bool known = ((command == "read" || command == "need") && args.size() == 4) ||
                     ((command == "write" || command == "unfill") && args.size() == 5);
  const auto offset = known ? Number(args[2]) : std::nullopt;
  const auto size = known ? Number(args[3]) : std::nullopt;
  if (!offset || !size) return {kUsage, std::string(kUsageText)};
  auto image = ReadFile(args[1]);
  if (!image) return {kUsage, "file_list: can't read " + args[1]};
  // The file list first: one it can't write is refused whatever the slot holds.
  std::optional<launcher::FileList> list;
  if (command == "write") {
    auto listed = Listed();
    if (const auto* ending = std::get_if<Ending>(&listed)) return *ending;
    list = std::get<launcher::FileList>(listed);
  }

  const auto found = launcher::FileListSlotIn(*image, *offset, *size);
  if (const auto* damaged = std::get_if<DamagedFileList>(&found)) {
    return {kRefused, launcher::DamageInWords(*damaged, {})};
  }
  const auto slot = std::get<std::span<const std::uint8_t>>(found);
  if (command == "read") return Said(slot);
  const auto need = NeedOf(slot);
  if (const auto* ending = std::get_if<Ending>(&need)) return *ending;
  const auto needed = std::get<launcher::FileListNeed>(need);
  if (command == "need") {
    return {0, needed == launcher::FileListNeed::kRequired ? "required\n" : "optional\n"};
  }
  std::variant<launcher::FileListSlotBytes, Ending> made =
      list ? Filled(slot, *list, needed) : launcher::UnfilledFileListSlot(needed);
  if (const auto* ending = std::get_if<Ending>(&made)) return *ending;
  const auto& bytes = std::get<launcher::FileListSlotBytes>(made);
  std::copy(bytes.begin(), bytes.end(), image->begin() + static_cast<std::ptrdiff_t>(*offset));
  if (!WriteFile(args[4], *image)) return {kUsage, "file_list: can't write " + args[4]};
  return {0, ""};
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Ending ending = Run({argv + std::min(argc, 1), argv + argc});
    if (ending.code == kUsage) {
      std::fputs((ending.said + (ending.said.ends_with('\n') ? "" : "\n")).c_str(), stderr);
    } else if (ending.code == kRefused) {
      std::printf("%s\n", ending.said.c_str());
    } else {
      std::fputs(ending.said.c_str(), stdout);
    }
    return ending.code;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "file_list: %s\n", error.what());
    return kFault;
  }
}
