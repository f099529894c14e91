#include "platform/win32/KernelNames.h"

#include <vector>

#include "platform/LauncherError.h"
#include "platform/win32/FunctionLookup.h"

namespace launcher::win32 {
namespace {

using NtStatus = LONG;
struct UnicodeString {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};

constexpr DWORD kProcessNameNative = 1;            // PROCESS_NAME_NATIVE
constexpr DWORD kVolumeNameNt = 0x2;               // VOLUME_NAME_NT
constexpr DWORD kFileNameOpened = 0x8;             // FILE_NAME_OPENED
constexpr int kProcessImageFileName = 27;          // PROCESSINFOCLASS
constexpr int kObjectNameInformation = 1;          // OBJECT_INFORMATION_CLASS
constexpr DWORD kLongestName = 32768;              // UTF-16 units, the end included

using QueryImageFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using NtQueryFunction = NtStatus(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NtStatus);

struct Functions {
  QueryImageFunction queryImage;
  FinalPathFunction finalPath;
  NtQueryFunction queryProcess;
  NtQueryFunction queryObject;
  RtlNtStatusToDosErrorFunction toWindowsError;
  // Vista's pair only where both are there, so both names take one form.
  bool Vista() const { return queryImage != nullptr && finalPath != nullptr; }
};

const Functions& Lookups() {
  static const Functions functions{
      LookUpLoadedFunction<QueryImageFunction>(L"kernel32.dll", "QueryFullProcessImageNameW"),
      LookUpLoadedFunction<FinalPathFunction>(L"kernel32.dll", "GetFinalPathNameByHandleW"),
      LookUpLoadedFunction<NtQueryFunction>(L"ntdll.dll", "NtQueryInformationProcess"),
      LookUpLoadedFunction<NtQueryFunction>(L"ntdll.dll", "NtQueryObject"),
      LookUpLoadedFunction<RtlNtStatusToDosErrorFunction>(L"ntdll.dll", "RtlNtStatusToDosError")};
  return functions;
}

[[noreturn]] void Fail(DWORD error) { throw LauncherError(error, "kernel name"); }

// A UNICODE_STRING and the name after it, as both ntdll queries fill one.
std::wstring NtName(NtQueryFunction query, HANDLE handle, int what) {
  const Functions& f = Lookups();
  if (query == nullptr || f.toWindowsError == nullptr) Fail(ERROR_PROC_NOT_FOUND);
  std::vector<ULONG_PTR> buffer((sizeof(UnicodeString) + kLongestName * sizeof(wchar_t)) /
                                    sizeof(ULONG_PTR) +
                                1);
  ULONG returned = 0;
  const NtStatus status = query(handle, what, buffer.data(),
                                static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)), &returned);
  if (status < 0) Fail(f.toWindowsError(status));
  const auto* name = reinterpret_cast<const UnicodeString*>(buffer.data());
  return {name->buffer, name->length / sizeof(wchar_t)};
}

}  // namespace

std::wstring ImageKernelName(HANDLE process) {
  const Functions& f = Lookups();
  if (!f.Vista()) return NtName(f.queryProcess, process, kProcessImageFileName);
  std::wstring name(kLongestName, L'\0');
  DWORD size = kLongestName;
  if (f.queryImage(process, kProcessNameNative, name.data(), &size) == FALSE) {
    Fail(::GetLastError());
  }
  name.resize(size);
  return name;
}

std::wstring FileKernelName(HANDLE file) {
  const Functions& f = Lookups();
  if (!f.Vista()) return NtName(f.queryObject, file, kObjectNameInformation);
  std::wstring name(kLongestName, L'\0');
  const DWORD size = f.finalPath(file, name.data(), kLongestName, kVolumeNameNt | kFileNameOpened);
  if (size == 0) Fail(::GetLastError());
  if (size >= kLongestName) Fail(ERROR_FILENAME_EXCED_RANGE);
  name.resize(size);
  return name;
}

}  // namespace launcher::win32
