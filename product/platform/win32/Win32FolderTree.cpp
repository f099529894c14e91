#include "platform/win32/Win32FolderTree.h"

#include <windows.h>

#include <utility>

#include "platform/LauncherError.h"
#include "platform/win32/FunctionLookup.h"

namespace launcher::win32 {
namespace {

// ntdll's own types and numbers, which the headers keep for drivers.
using NtStatus = LONG;
struct UnicodeString {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};
struct ObjectAttributes {
  ULONG length;
  HANDLE rootDirectory;
  UnicodeString* objectName;
  ULONG attributes;
  PVOID securityDescriptor;
  PVOID securityQualityOfService;
};
struct IoStatusBlock {
  union {
    NtStatus status;
    PVOID pointer;
  };
  ULONG_PTR information;
};
struct AttributeTagInformation {
  ULONG fileAttributes;
  ULONG reparseTag;
};

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileSequentialOnly = 0x4;
constexpr ULONG kFileSynchronousIoNonalert = 0x20;
constexpr ULONG kFileOpenReparsePoint = 0x00200000;
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr int kFileAttributeTagInformation = 35;  // FILE_INFORMATION_CLASS
constexpr int kFileAttributeTagInfo = 9;          // FILE_INFO_BY_HANDLE_CLASS

// Folders are held for looking into, and others may read and write them
// (add files, take them as their current directory), but not delete or
// rename them. The file: others may only read it, as the loader does.
constexpr ACCESS_MASK kFolderAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kFileAccess = FILE_GENERIC_READ;
constexpr ULONG kFileSharing = FILE_SHARE_READ;

using NtCreateFileFunction = NtStatus(NTAPI*)(PHANDLE, ACCESS_MASK, ObjectAttributes*,
                                              IoStatusBlock*, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);
using NtQueryInformationFileFunction = NtStatus(NTAPI*)(HANDLE, IoStatusBlock*, PVOID, ULONG, int);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NtStatus);
using GetFileInformationByHandleExFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

struct NtFunctions {
  NtCreateFileFunction createFile;
  NtQueryInformationFileFunction queryInformationFile;
  RtlNtStatusToDosErrorFunction toWindowsError;
};

// Every Windows NT has them; a process without them can hold nothing.
const NtFunctions& Nt() {
  static const NtFunctions functions{
      LookUpLoadedFunction<NtCreateFileFunction>(L"ntdll.dll", "NtCreateFile"),
      LookUpLoadedFunction<NtQueryInformationFileFunction>(L"ntdll.dll", "NtQueryInformationFile"),
      LookUpLoadedFunction<RtlNtStatusToDosErrorFunction>(L"ntdll.dll", "RtlNtStatusToDosError")};
  if (functions.createFile == nullptr || functions.queryInformationFile == nullptr ||
      functions.toWindowsError == nullptr) {
    throw LauncherError(ERROR_PROC_NOT_FOUND, "ntdll.dll lacks a file function");
  }
  return functions;
}

[[noreturn]] void Fail(DWORD error) { throw LauncherError(error, "open"); }

using SetPlaceholderModeFunction = CHAR(NTAPI*)(CHAR);
constexpr CHAR kExposePlaceholders = 2;  // PHCM_EXPOSE_PLACEHOLDERS

// Windows may disguise a cloud placeholder as a plain file to a process that
// hasn't said it knows them, hiding the tag the walk refuses it by. Process
// wide and kept, so done once; Windows before 10 1709 has no placeholders to
// disguise, and no function.
void ExposePlaceholders() {
  static const bool done = [] {
    const auto set = LookUpLoadedFunction<SetPlaceholderModeFunction>(
        L"ntdll.dll", "RtlSetProcessPlaceholderCompatibilityMode");
    if (set != nullptr) set(kExposePlaceholders);
    return true;
  }();
  static_cast<void>(done);
}

class Win32Entry final : public OpenEntry {
 public:
  explicit Win32Entry(HANDLE handle) noexcept : handle_(handle) {}

  EntryFacts Facts() const override {
    AttributeTagInformation info{};
    static const auto byHandleEx = LookUpLoadedFunction<GetFileInformationByHandleExFunction>(
        L"kernel32.dll", "GetFileInformationByHandleEx");
    if (byHandleEx != nullptr) {
      if (byHandleEx(handle_.Get(), kFileAttributeTagInfo, &info, sizeof(info)) == FALSE) {
        Fail(::GetLastError());
      }
    } else {
      IoStatusBlock status{};
      const NtStatus result = Nt().queryInformationFile(handle_.Get(), &status, &info, sizeof(info),
                                                        kFileAttributeTagInformation);
      if (result < 0) Fail(Nt().toWindowsError(result));
    }
    return {info.fileAttributes, info.reparseTag};
  }

  EntryIdentity Identity() const override {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle_.Get(), &info) == FALSE) Fail(::GetLastError());
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  }

  HANDLE Get() const noexcept { return handle_.Get(); }

 private:
  UniqueKernelHandle handle_;
};

// Every entry a Win32FolderTree hands out is a Win32Entry.
const Win32Entry& Of(const OpenEntry& entry) { return static_cast<const Win32Entry&>(entry); }

// `name` below `root`, or a kernel name where `root` is null.
std::unique_ptr<Win32Entry> Open(HANDLE root, std::wstring_view name, ACCESS_MASK access,
                                 ULONG sharing, ULONG options) {
  std::wstring text(name);
  const std::size_t bytes = text.size() * sizeof(wchar_t);
  if (bytes > 0xFFFE) Fail(ERROR_FILENAME_EXCED_RANGE);
  UnicodeString objectName{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), text.data()};
  // Case-insensitive, as every Win32 open is.
  ObjectAttributes attributes{sizeof(ObjectAttributes), root,    &objectName,
                              kObjCaseInsensitive,      nullptr, nullptr};
  IoStatusBlock status{};
  HANDLE opened = nullptr;
  const NtStatus result =
      Nt().createFile(&opened, access, &attributes, &status, nullptr, 0, sharing, kFileOpen,
                      options | kFileSynchronousIoNonalert, nullptr, 0);
  if (result < 0) Fail(Nt().toWindowsError(result));
  return std::make_unique<Win32Entry>(opened);
}

std::unique_ptr<OpenEntry> OpenRelative(const OpenEntry& parent, std::wstring_view name,
                                        ACCESS_MASK access, ULONG sharing, ULONG options) {
  return Open(Of(parent).Get(), name, access, sharing, options);
}

}  // namespace

std::unique_ptr<OpenEntry> Win32FolderTree::OpenRoot(const std::wstring& root) {
  ExposePlaceholders();
  const HANDLE opened =
      ::CreateFileW(root.c_str(), kFolderAccess, kFolderSharing, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) Fail(::GetLastError());
  return std::make_unique<Win32Entry>(opened);
}

std::unique_ptr<OpenEntry> Win32FolderTree::OpenItself(const OpenEntry& parent,
                                                       std::wstring_view name, EntryRole role) {
  if (role == EntryRole::Folder) {
    return OpenRelative(parent, name, kFolderAccess, kFolderSharing, kFileOpenReparsePoint);
  }
  return OpenRelative(parent, name, kFileAccess, kFileSharing,
                      kFileOpenReparsePoint | kFileSequentialOnly);
}

std::unique_ptr<OpenEntry> Win32FolderTree::OpenData(const OpenEntry& parent,
                                                     std::wstring_view name) {
  return OpenRelative(parent, name, kFileAccess, kFileSharing, kFileSequentialOnly);
}

EntryIdentity IdentityOfKernelName(std::wstring_view kernelName) {
  // Attributes only and every share mode: no holder of the file is kept
  // out, nor keeps this open out.
  return Open(nullptr, kernelName, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
              kFileOpenReparsePoint | kFileNonDirectoryFile)
      ->Identity();
}

HANDLE Win32FolderTree::HandleOf(const OpenEntry& entry) noexcept { return Of(entry).Get(); }

}  // namespace launcher::win32
