// The sample disc's shared log: every sample program appends one line per
// event, so a demo or benchmark can tell afterwards what was started, when and
// in which show-window mode.
//
// Line format, UTF-8, fields separated by tabs:
//   t_ms=<monotonic ms>  program=<name>  event=<word>  key=value ...  msg=<text>
// t_ms is QueryPerformanceCounter in milliseconds. Under Wine that counter is
// the host's CLOCK_MONOTONIC_RAW, so host scripts can put their own
// timestamps on the same scale.
//
// The log file is the one named by the environment variable SAMPLE_DISC_LOG,
// else "sample-disc-log.txt" in the disc's root folder, else (read-only
// media) the same name in %TEMP%. Several programs may append at once: each
// line is written with a single WriteFile on a handle opened for appending.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace sample_disc {

using Field = std::pair<std::wstring, std::wstring>;

// Milliseconds on the monotonic scale described above.
double MonotonicMs();

// This executable's file name ("Drassil.exe") and its folder, without a
// trailing backslash.
std::wstring ModuleFileName();
std::wstring ModuleFolder();

// The show-window mode this process was started with, as the log writes it:
// "1 SW_SHOWNORMAL", or "none" when the starter left STARTF_USESHOWWINDOW
// unset.
std::wstring StartupShowMode();

// The same mode in words for a person: "normal window", "minimized window",
// or "no show mode given".
std::wstring StartupShowModeInWords();

// "x64" or "x86": what this executable was built for.
const wchar_t* BuildArchitecture();

// The current directory, for the log.
std::wstring CurrentFolder();

// The value of an environment variable, empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name);

// When this process was created (that is, when its starter asked for it),
// on the t_ms scale, as the field "created_t_ms". Empty when unknown.
std::vector<Field> CreationFields();

// What the log records about whoever started this process: the parent's
// process id, its executable name and its creation time on the t_ms scale.
// Fields the system won't tell are left out.
std::vector<Field> ParentFields();

// Appends one line stamped `tMs`. `discRoot` is the folder the default log
// file lives in.
// Returns false when no log file could be written; the programs carry on
// regardless, since a log failure must not change what the launcher sees.
bool AppendLogLine(double tMs, const std::wstring& discRoot, const std::wstring& program,
                   const std::wstring& event, const std::vector<Field>& fields,
                   const std::wstring& message);

}  // namespace sample_disc
