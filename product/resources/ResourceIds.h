// Resource identifiers shared by Launcher.rc and the program.
#pragma once

#define IDI_LAUNCHER 1
