// WinIo.dll: our stand-in for the driver library the launcher calls. It has
// no kernel driver and does no port or memory I/O: "initialized" is only a
// flag, and the board information comes from the firmware's SMBIOS table as
// Windows already exposes it. Each function takes no arguments and returns a
// 32-bit integer; the launcher reads only the low 16 bits.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "components/SmbiosTable.h"
#include "platform/win32/FunctionLookup.h"

namespace {

// Set from InitializeWinIo to ShutdownWinIo. The launcher calls from one
// thread only.
bool initialized = false;

using GetSystemFirmwareTableFunction = UINT(WINAPI*)(DWORD, DWORD, PVOID, DWORD);

// The raw SMBIOS provider, 'RSMB' as the big-endian signature Windows expects.
constexpr DWORD kRawSmbiosProvider = 0x52534D42;

class HeapBuffer {
 public:
  explicit HeapBuffer(DWORD size)
      : data_(static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size))) {}
  ~HeapBuffer() {
    if (data_ != nullptr) {
      HeapFree(GetProcessHeap(), 0, data_);
    }
  }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  std::uint8_t* Data() const { return data_; }

 private:
  std::uint8_t* data_;
};

bool FirmwareHoldsBaseboard() {
  // Windows Vista and later (and 64-bit XP) have it; 32-bit XP doesn't.
  const auto getSystemFirmwareTable =
      launcher::win32::LookUpLoadedFunction<GetSystemFirmwareTableFunction>(
          L"kernel32.dll", "GetSystemFirmwareTable");
  if (getSystemFirmwareTable == nullptr) {
    return false;
  }
  UINT size = getSystemFirmwareTable(kRawSmbiosProvider, 0, nullptr, 0);
  // The table can grow between asking for its size and reading it; the read
  // then reports the new size, and a few tries are enough.
  for (int attempt = 0; attempt < 3 && size != 0; ++attempt) {
    HeapBuffer buffer(size);
    if (buffer.Data() == nullptr) {
      return false;
    }
    const UINT read = getSystemFirmwareTable(kRawSmbiosProvider, 0, buffer.Data(), size);
    if (read != 0 && read <= size) {
      const std::span<const std::uint8_t> raw(buffer.Data(), read);
      return winio::SmbiosTableHolds(winio::SmbiosStructureTable(raw), winio::kSmbiosBaseboard);
    }
    size = read;
  }
  return false;
}

}  // namespace

extern "C" {

// Non-zero when the process may manage services, which takes an elevated
// administrator: a filtered UAC token is refused full access to the service
// control manager.
std::int32_t WINAPI IsAccessToNTServiceAllowed() {
  const std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, decltype(&CloseServiceHandle)> manager(
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), &CloseServiceHandle);
  return manager ? 1 : 0;
}

std::int32_t WINAPI InitializeWinIo() {
  initialized = true;
  return 1;
}

// 1 when the firmware's SMBIOS table holds a baseboard structure; 0 when it
// doesn't, can't be read, or the library is not initialized.
std::int32_t WINAPI GetSMBiosInfo() { return initialized && FirmwareHoldsBaseboard() ? 1 : 0; }

std::int32_t WINAPI ShutdownWinIo() {
  initialized = false;
  return 1;
}
}
