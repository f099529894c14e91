// Stands in for the version library; see ScriptedResult.h.
#include "ScriptedResult.h"

E2E_LIBRARY_ENTRY(Ostrel)
E2E_SCRIPTED_FUNCTION(Ostrel, GetPlatformId)
E2E_SCRIPTED_FUNCTION(Ostrel, GetMajorVersion)
E2E_SCRIPTED_FUNCTION(Ostrel, GetMinorVersion)
E2E_SCRIPTED_FUNCTION(Ostrel, GetBuildNumber)
