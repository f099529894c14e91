// The fake platform's timeline events as the run-sequence tables name
// them, and a readable print of an event for GoogleTest.
#pragma once

#include <ostream>
#include <string>

#include "tests/doubles/FakePlatform.h"

namespace launcher {
namespace fake {
inline void PrintTo(const Event& event, std::ostream* os) {
  *os << event.time << " " << event.what;
}
}  // namespace fake

namespace run_events {

inline const std::string kVortanex = "SOFTWARE\\VORTANEX";
inline const std::wstring kSysWow64 = L"C:\\Windows\\SysWOW64";
inline const std::string kGate = "IsAccessToNTServiceAllowed";
inline const std::string kInit = "InitializeWinIo";
inline const std::string kSmbios = "GetSMBiosInfo";
inline const std::string kShutdown = "ShutdownWinIo";
inline const std::string kDrassil = "start res\\Drassil.exe minimized";
inline const std::string kQuorvel = "start res\\Quorvel.exe minimized";
inline const std::string kStartSetup64 = "start Kestrin_64.exe normal";
inline const std::string kStartSetup32 = "start Kestrin_32.exe normal";

}  // namespace run_events
}  // namespace launcher
