// The text of the fatal-error message box, built apart from Windows so it is
// tested on the host: what failed, then the Windows error number and the
// system's description of it, as in
//
//   Kestrin_64.exe could not be started.
//
//   Windows error 193: Kestrin_64.exe is not a valid Win32 application.
//
// Windows' own texts name the file as the insert %1, which the system leaves
// in place when asked for the bare text; the file that failed fills it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

// `systemDescription` is left out when empty; its %1 stays as it is when
// there is no `subject` to put there.
std::wstring FatalErrorText(std::wstring_view description, std::uint32_t number,
                            std::wstring_view systemDescription, std::wstring_view subject);

}  // namespace launcher
