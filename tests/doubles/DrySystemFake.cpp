/*
 * Sets up the systems, disc files and program files that dry-run tests work on, with no real disc
 * or Windows behind them. ListedDisc and PutListedDisc derive size and digest from the same index
 * through ListedFakeFile, so the list and the disc agree except where a test asks for a change.
 * FakeDrySystem ties the fakes together: its DrySystem is built over the sibling members, and the
 * programs to refuse are registered afterwards under their full paths.
 */
#include "tests/doubles/DrySystemFake.h"

#include <string_view>
#include <utility>

#include "platform/FolderPath.h"
#include "platform/HeldFile.h"
#include "platform/WindowsErrors.h"
#include "tests/doubles/SampleSystems.h"

namespace launcher::preview {
namespace {


// "MZ", the PE header at 64: an x86 GUI program for Windows 5.1.
std::vector<std::uint8_t> GuiProgramHead() {
  // The DOS part takes 64 bytes, the PE signature with the file header 24 and the 32-bit optional
  // header 224: 312 in all. Multi-byte fields are stored low byte first, and bytes not set below
  // stay zero.
  std::vector<std::uint8_t> head(64 + 24 + 224, 0);
  head[0] = 'M';
  head[1] = 'Z';
  head[0x3C] = 64;
  head[64] = 'P';
  head[65] = 'E';
  head[68] = 0x4C;  // machine 0x014C
  head[69] = 0x01;
  head[64 + 22] = 0x02;  // an executable image
  const std::size_t optional = 64 + 24;
  head[optional] = 0x0B;  // magic 0x10B
  head[optional + 1] = 0x01;
  head[optional + 48] = 5;  // subsystem version 5.1
  head[optional + 50] = 1;
  head[optional + 68] = 2;  // GUI
  return head;
}

// Index 0 gives size 1000 and first digest byte 1, index 1 gives 1001 and 2, so a mix-up of two
// files shows in both values.
fake::FakeFile ListedFakeFile(std::size_t index, std::uint32_t hashMilliseconds) {
  fake::FakeFile file{1000 + index, {}, hashMilliseconds};
  file.sha256[0] = static_cast<std::uint8_t>(index + 1);
  return file;
}

}  // namespace

void Windows10With64Bits(fake::FakePlatform& p) {
  fake::Windows10(p);
  p.SetPath(kSysWow64, fake::PathState::Folder);
  p.SetText(kVortanex, "MBModel", "VORTANEX Kestrin K7 (sample)");
}

void Windows11WithoutModel(fake::FakePlatform& p) {
  fake::Windows11(p);
  p.SetPath(kSysWow64, fake::PathState::Folder);
}

void Windows10WithoutOstrel(fake::FakePlatform& p) {
  fake::Windows10(p);
  p.RemoveLibrary("Ostrel.dll");
}

FileList ListedDisc() {
  FileList list{};
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const fake::FakeFile file = ListedFakeFile(i, 0);
    list.files[i] = {kListedFiles[i], file.size, file.sha256};
  }
  return list;
}

void PutListedDisc(fake::FakeDiscFiles& files, const ListedDiscChanges& changes) {
  for (std::size_t i = 0; i < kListedFiles.size(); ++i) {
    const std::wstring name(kListedFiles[i]);
    // A file left out here was not put, so on a fresh fake holding it fails with error 2.
    if (name == changes.missing) continue;
    if (name == changes.redirected) {
      files.Refuse(name, kErrorInvalidImageHash);
      continue;
    }
    const bool setup = kListedFiles[i] == kSetup64 || kListedFiles[i] == kSetup32;
    fake::FakeFile file =
        ListedFakeFile(i, setup ? changes.setupHashMilliseconds : changes.otherHashMilliseconds);
    // The size stays as listed, so the change can be noticed by the digest alone.
    if (name == changes.changed) file.sha256[31] ^= 1;
    if (name == changes.unreadable) file.readError = kErrorCrc;
    files.Put(name, file);
  }
}

ProgramFile FakeProgramFiles::Read(const std::wstring& path) {
  // Counted before the refusal is looked up, so failed reads count too.
  ++reads_[path];
  const auto found = refused_.find(path);
  if (found == refused_.end()) {
    std::vector<std::uint8_t> head = GuiProgramHead();
    // Taken before the head is moved into the result, which would leave nothing to measure.
    const std::uint64_t length = head.size();
    return {0, std::move(head), length};
  }
  // Error 193 is a verdict on a file's contents, not a failure to open it. The read therefore
  // succeeds and returns plain text, and the caller has to reach 193 from those bytes.
  if (found->second == kErrorBadExeFormat) {
    const std::string_view text = "Kestrin setup: read me first.\r\n";
    return {0, {text.begin(), text.end()}, text.size()};
  }
  return {found->second, {}};
}

std::wstring DescribeForTests(std::uint32_t number) {
  switch (number) {
    case 2: return L"The system cannot find the file specified.";
    case 13: return L"The data is invalid.";
    case 126: return L"The specified module could not be found.";
    case 127: return L"The specified procedure could not be found.";
    case 193: return L"%1 is not a valid Win32 application.";
    case 577:
      return L"Windows cannot verify the digital signature for this file. A recent hardware or "
             L"software change might have installed a file that is signed incorrectly or "
             L"damaged, or that might be malicious software from an unknown source.";
    default: return {};
  }
}

FakeDrySystem::FakeDrySystem(const std::vector<Refused>& refused, const std::wstring& folder)
    : system{reads,  reads,           lookup, programs, files, {10, 0, Machine::X64},
             folder, DescribeForTests} {
  for (const Refused& program : refused) {
    // Read looks up the exact path, so the key must be joined as the caller joins it: with the
    // default folder, "a.exe" is refused as "D:\a.exe".
    programs.Refuse(JoinPath(folder, program.program), program.error);
  }
}

}  // namespace launcher::preview
