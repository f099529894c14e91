#include "platform/win32/KernelNames.h"

#include <cstddef>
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

constexpr int kProcessImageFileName = 27;          // PROCESSINFOCLASS
constexpr int kObjectNameInformation = 1;          // OBJECT_INFORMATION_CLASS
constexpr DWORD kLongestName = 32768;              // UTF-16 units, the end included

using NtQueryFunction = NtStatus(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
using RtlNtStatusToDosErrorFunction = ULONG(NTAPI*)(NtStatus);

struct Functions {
  NtQueryFunction queryProcess;
  NtQueryFunction queryObject;
  RtlNtStatusToDosErrorFunction toWindowsError;
};

const Functions& Lookups() {
  static const Functions functions{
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
  const std::size_t room = buffer.size() * sizeof(ULONG_PTR);
  const NtStatus status =
      query(handle, what, buffer.data(), static_cast<ULONG>(room), &returned);
  if (status < 0) Fail(f.toWindowsError(status));
  const auto* name = reinterpret_cast<const UnicodeString*>(buffer.data());
  return {name->buffer, name->length / sizeof(wchar_t)};
}

}  // namespace

std::wstring ImageKernelName(HANDLE process) {
  return NtName(Lookups().queryProcess, process, kProcessImageFileName);
}

std::wstring FileKernelName(HANDLE file) {
  return NtName(Lookups().queryObject, file, kObjectNameInformation);
}

}  // namespace launcher::win32
