#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/Wow64Answers.h"
#include "platform/win32/FunctionLookup.h"
#include "platform/win32/WideText.h"

namespace launcher::win32 {
namespace {

// Predefined roots such as HKEY_LOCAL_MACHINE are negative 32-bit values;
// a 64-bit HKEY must hold them sign-extended.
HKEY ToRootKey(std::uint32_t root) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): predefined HKEYs are numbers
  return reinterpret_cast<HKEY>(
      static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root))));
}

HKEY ToKey(RegistryKey key) {
  return reinterpret_cast<HKEY>(key);  // NOLINT(performance-no-int-to-ptr): the key's own value
}

}  // namespace

RegistryStatus Win32Platform::OpenKey(std::uint32_t root, const std::string& keyPath,
                                      std::uint32_t access, RegistryKey& key) {
  HKEY opened = nullptr;
  const LONG status = ::RegOpenKeyExA(ToRootKey(root), keyPath.c_str(), 0, access, &opened);
  if (status == ERROR_SUCCESS) key = reinterpret_cast<RegistryKey>(opened);
  return static_cast<RegistryStatus>(status);
}

RegistryStatus Win32Platform::QueryValue(RegistryKey key, const std::string& valueName,
                                         std::uint32_t& type, std::span<std::uint8_t> data,
                                         std::uint32_t& size) {
  DWORD valueType = 0;
  // The caller's size is the room it offers, as long as the buffer holds it.
  DWORD dataSize = size < data.size() ? size : static_cast<DWORD>(data.size());
  const LONG status = ::RegQueryValueExA(ToKey(key), valueName.c_str(), nullptr, &valueType,
                                         data.data(), &dataSize);
  // Too small a buffer still tells the type and the size needed.
  if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    type = valueType;
    size = dataSize;
  }
  return static_cast<RegistryStatus>(status);
}

void Win32Platform::CloseKey(RegistryKey key) { ::RegCloseKey(ToKey(key)); }

bool Win32Platform::RunsUnderWow64() {
  using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  Wow64Answers answers;
  const HANDLE self = ::GetCurrentProcess();
  if (const auto query2 =
          LookUpLoadedFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2")) {
    USHORT processMachine = 0;
    USHORT nativeMachine = 0;
    if (query2(self, &processMachine, &nativeMachine) != FALSE)
      answers.processMachine = processMachine;
  }
  if (const auto query = answers.processMachine ? nullptr
                                                : LookUpLoadedFunction<IsWow64ProcessFunction>(
                                                      L"kernel32.dll", "IsWow64Process")) {
    BOOL wow64 = FALSE;
    if (query(self, &wow64) != FALSE) answers.isWow64Process = wow64 != FALSE;
  }
  return UnderWow64(answers);
}

std::string Win32Platform::ToAnsi(std::wstring_view text) { return Narrow(CP_ACP, text); }

std::wstring Win32Platform::FromAnsi(std::span<const std::uint8_t> bytes) {
  return Widen(CP_ACP, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::wstring Win32Platform::ReadEnvironmentVariable(std::wstring_view name) {
  const std::wstring terminatedName(name);
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const auto capacity = static_cast<DWORD>(value.size());
    // Zero for an unset variable and for one set to the empty text alike.
    const DWORD length = ::GetEnvironmentVariableW(terminatedName.c_str(), value.data(), capacity);
    if (length < capacity) {
      value.resize(length);
      return value;
    }
    // Too small: `length` is the room needed, terminator included. The loop
    // covers a variable that grows between the two calls.
    value.resize(length);
  }
}

std::uint32_t Win32Platform::ReadFileAttributes(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    const std::string name = ToUtf8(path);
    throw LauncherError(error, name + " could not be examined", name);
  }
  return attributes;
}

void Win32Platform::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace launcher::win32
