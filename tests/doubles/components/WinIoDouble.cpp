// Stands in for the driver library; see ScriptedResult.h.
#include "ScriptedResult.h"

E2E_LIBRARY_ENTRY(WinIo)
E2E_SCRIPTED_FUNCTION(WinIo, IsAccessToNTServiceAllowed)
E2E_SCRIPTED_FUNCTION(WinIo, InitializeWinIo)
E2E_SCRIPTED_FUNCTION(WinIo, GetSMBiosInfo)
E2E_SCRIPTED_FUNCTION(WinIo, ShutdownWinIo)
