"""Checks one built file of the disc (Launcher.exe, WinIo.dll or Ostrel.dll)
by reading its PE image (tooling/disc/pe.py, through pefile).

What each file must show is in EXPECTATIONS, what each build adds is in
BUILDS: every file imports only KnownDLLs (so none can be planted beside it)
and opts in to ASLR and DEP (DYNAMIC_BASE, NX_COMPAT, and HIGH_ENTROPY_VA in
the 64-bit build); the three are copied whole to the page file when Windows
maps them from removable or network media; the launcher is a GUI program with its icon, version record and a manifest that
elevates, is per-monitor DPI aware and asks for Common Controls 6; the two
libraries export their four functions by undecorated name; and the 32-bit
build, which must load on Windows XP SP3, declares subsystem version 5.01 and
imports no function that XP lacks.

python3 -m tooling built_file_check --build {win32,win64} [--as NAME] FILE
"""

import re
import struct
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass, field
from pathlib import Path

from tooling import run_from_swap
from tooling.disc.pe import (IMAGE_SUBSYSTEM_WINDOWS_GUI, RT_GROUP_ICON, RT_ICON, RT_MANIFEST,
                     RT_VERSION, PeError, PeImage, icon_group_entries)

# The DLLs Windows maps from its \KnownDlls section, on every Windows the
# builds target: XP, Vista, 7, 8, 8.1, 10 and 11. The loader takes these from
# there and never searches a folder for them, so they are the only DLLs our
# files may import statically: any other import is looked for in the
# launcher's own folder first, before the launcher can harden its DLL search.
# Taken from the KnownDLLs key (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs) of each of those Windows, kept only where every
# one lists it; msvcrt.dll, which XP doesn't list, is mapped there as an
# import of listed ones such as ole32.dll (Windows maps a known DLL's imports
# too), and every later one lists it. ntdll.dll is none, but the kernel maps
# it into every process before anything else loads.
KNOWN_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "kernel32.dll",
    "msvcrt.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll",
    "shell32.dll", "user32.dll", "wldap32.dll",
}
# DLLs that every Windows from XP SP3 on has in its system folder, but that
# some of them don't map as known DLLs: ours must load these at run time, by
# full path from the system folder. Any DLL named in neither set would have
# to ship beside the launcher (libstdc++, libgcc, libwinpthread, a UCRT
# forwarder...), which the disc doesn't do.
SYSTEM_DLLS_NOT_KNOWN = {
    "comctl32.dll", "crypt32.dll", "imm32.dll", "psapi.dll", "secur32.dll",
    "setupapi.dll", "shlwapi.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "winspool.drv", "ws2_32.dll",
}

# Functions that 32-bit Windows XP SP3 lacks, as patterns per DLL: importing
# one stops the program from loading there. Such functions must be looked up
# at run time. Not complete; these are the ones a compiler runtime or a
# careless call is likely to bring in.
POST_XP_IMPORTS = {
    "kernel32.dll": [
        r"GetTickCount64",
        r"(Initialize|Acquire|Release|TryAcquire)SRWLock\w*",
        r"\w*ConditionVariable\w*",
        r"InitOnce\w+",
        r"Fls(Alloc|Free|GetValue|SetValue)",
        r"SetDefaultDllDirectories|AddDllDirectory|RemoveDllDirectory",
        r"GetSystemFirmwareTable|EnumSystemFirmwareTables",
        r"CreateSymbolicLink[AW]",
        r"GetFileInformationByHandleEx|SetFileInformationByHandle",
        r"GetFinalPathNameByHandle[AW]|QueryFullProcessImageName[AW]",
        r"GetThreadId|GetProcessIdOfThread|GetCurrentProcessorNumber",
        r"Create(Event|Mutex|Semaphore|WaitableTimer)Ex[AW]",
        r"CancelIoEx|GetErrorMode|InterlockedCompareExchange64",
        r"Wow64(Disable|Revert)Wow64FsRedirection",
        r"(GetLocaleInfo|LCMapString|CompareString|GetDateFormat|GetTimeFormat)Ex",
        r"GetUserDefaultLocaleName|LocaleNameToLCID|LCIDToLocaleName|CompareStringOrdinal",
        r"GetSystemTimePreciseAsFileTime|CopyFile2|CreateFile2",
    ],
    "advapi32.dll": [
        r"RegGetValue[AW]|RegDeleteTree[AW]|RegSetKeyValue[AW]|RegDeleteKeyValue[AW]",
        r"RegDeleteKeyEx[AW]|RegCopyTree[AW]|RegLoadMUIString[AW]",
        r"Reg(Open|Create)KeyTransacted[AW]",
        r"Event(Register|Unregister|Write)\w*",
    ],
    "user32.dll": [
        r"SetProcessDPIAware|IsProcessDPIAware|SetProcessDpiAwarenessContext",
        r"GetDpiForWindow|GetDpiForSystem",
        r"ChangeWindowMessageFilter(Ex)?",
        r"ShutdownBlockReason\w+|AddClipboardFormatListener|RegisterPowerSettingNotification",
    ],
    "shell32.dll": [
        r"SHGetKnownFolderPath|SHCreateItemFromParsingName|SHGetStockIconInfo",
    ],
    # XP's msvcrt.dll predates the secure CRT.
    "msvcrt.dll": [r"\w+_s", r"_except_handler4_common"],
}

# DllCharacteristics: ASLR (and its 64-bit address range) and DEP. Windows XP
# ignores them, so the 32-bit build loads there all the same.
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x0020, 0x0040, 0x0100

# FILE_HEADER Characteristics: the image copied whole to the page file when
# Windows maps it from removable or network media (tooling/run_from_swap.py).
RUN_FROM_SWAP_FLAGS = ((run_from_swap.REMOVABLE_RUN_FROM_SWAP, "REMOVABLE_RUN_FROM_SWAP"),
                       (run_from_swap.NET_RUN_FROM_SWAP, "NET_RUN_FROM_SWAP"))

# The manifest's DPI settings: per-monitor aware wherever Windows knows how.
DPI_AWARE = "true/pm"
DPI_AWARENESS = "PerMonitorV2"
COMMON_CONTROLS = ("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")

# supportedOS identifiers, Vista to Windows 10/11: with all of them Windows
# applies no compatibility shim to the launcher.
SUPPORTED_OS = {
    "Windows Vista": "e2011457-1546-43c5-a5fe-008deee3d3f0",
    "Windows 7": "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
    "Windows 8": "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
    "Windows 8.1": "1f676c76-80e1-4239-95bb-83d0f6d0da78",
    "Windows 10 and 11": "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
}


@dataclass(frozen=True)
class Build:
    machine: int
    for_xp: bool
    dll_characteristics: tuple  # (flag, name) each file must set
    oldest_windows: tuple  # (major, minor): the oldest Windows it is built for


BUILDS = {
    "win32": Build(machine=0x014C, for_xp=True, oldest_windows=(5, 1),
                   dll_characteristics=((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"))),
    # Windows XP x64 Edition is 5.2.
    "win64": Build(machine=0x8664, for_xp=False, oldest_windows=(5, 2),
                   dll_characteristics=((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT"),
                                        (HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"))),
}


@dataclass(frozen=True)
class Expectation:
    gui_program: bool = False
    # Ours on the disc: no page of it read from the medium after its check.
    run_from_swap: bool = False
    exports: tuple = ()
    icon_sizes: tuple = ()
    version_strings: dict = field(default_factory=dict)
    execution_level: str = ""
    # A program with windows of its own: its manifest sets DPI awareness and
    # Common Controls 6.
    windowed: bool = True


EXPECTATIONS = {
    "Launcher.exe": Expectation(
        gui_program=True,
        icon_sizes=((32, 32), (16, 16)),
        version_strings={
            "FileVersion": "1.00",
            "ProductVersion": "1.00",
            "ProductName": "Drivers & Utilities",
            "OriginalFilename": "Launcher.exe",
            "FileDescription": None,  # present and not empty
        },
        execution_level="requireAdministrator",
        run_from_swap=True,
    ),
    "WinIo.dll": Expectation(
        exports=("IsAccessToNTServiceAllowed", "InitializeWinIo", "GetSMBiosInfo",
                 "ShutdownWinIo"),
        run_from_swap=True,
    ),
    "Ostrel.dll": Expectation(
        exports=("GetPlatformId", "GetMajorVersion", "GetMinorVersion", "GetBuildNumber"),
        run_from_swap=True,
    ),
    # The disc's setup programs and tools (the sample disc's stand-ins).
    "StandIn.exe": Expectation(gui_program=True),
    # A console program, for QA beside the release; it loads where the launcher does,
    # never asks for elevation, and no compatibility shim changes what Windows
    # tells it about itself.
    "LauncherPreview.exe": Expectation(
        version_strings={
            "FileVersion": "1.00",
            "ProductVersion": "1.00",
            "OriginalFilename": "LauncherPreview.exe",
            "FileDescription": None,
        },
        execution_level="asInvoker",
        windowed=False,
    ),
}


# The checks. Each takes the image, what its file must show and the build,
# and returns the problems found; none means it passed.

def check_machine(image, expect, build):
    if image.machine != build.machine:
        return [f"machine 0x{image.machine:04X}, not 0x{build.machine:04X} for this build"]
    return []


def check_known_dlls_only(image, expect, build):
    problems = []
    for dll in sorted(image.imports(), key=str.lower):
        if dll.lower() in KNOWN_DLLS:
            continue
        if dll.lower() in SYSTEM_DLLS_NOT_KNOWN:
            problems.append(f"imports {dll.lower()}, which is no KnownDLL on some Windows from "
                            "XP on: there it would be looked for in the launcher's folder first; "
                            "load it at run time by full path from the system folder")
        else:
            problems.append(f"imports non-system DLL {dll}")
    return problems


def check_xp_subsystem_version(image, expect, build):
    if image.subsystem_version != (5, 1):
        major, minor = image.subsystem_version
        return [f"subsystem version {major}.{minor:02d}, not 5.01"]
    return []


def check_no_post_xp_imports(image, expect, build):
    problems = []
    for dll, functions in sorted(image.imports().items()):
        patterns = POST_XP_IMPORTS.get(dll.lower(), [])
        for function in functions:
            if any(re.fullmatch(pattern, function) for pattern in patterns):
                problems.append(f"imports {dll}!{function}, which Windows XP lacks")
    return problems


def check_run_from_swap(image, expect, build):
    return [f"Characteristics 0x{image.characteristics:04X} lacks {name}"
            for flag, name in RUN_FROM_SWAP_FLAGS if not image.characteristics & flag]


def check_dll_characteristics(image, expect, build):
    return [f"DllCharacteristics 0x{image.dll_characteristics:04X} lacks {name}"
            for flag, name in build.dll_characteristics if not image.dll_characteristics & flag]


def check_gui_subsystem(image, expect, build):
    if image.subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        return [f"subsystem {image.subsystem}, not a GUI program"]
    return []


def check_exports(image, expect, build):
    exported = set(image.exports())
    problems = []
    for name in expect.exports:
        if name not in exported:
            decorated = sorted(e for e in exported if re.fullmatch(rf"_?{name}@\d+", e))
            hint = f" (only decorated: {', '.join(decorated)})" if decorated else ""
            problems.append(f"does not export {name} by name{hint}")
    return problems


def check_icon(image, expect, build):
    resources = image.resources()
    groups = [data for (kind, _), data in resources.items() if kind == RT_GROUP_ICON]
    if not groups:
        return ["no icon group resource"]
    entries = icon_group_entries(groups[0])
    problems = [f"icon group names missing icon image {icon_id}"
                for _, _, _, icon_id in entries if (RT_ICON, icon_id) not in resources]
    for width, height in expect.icon_sizes:
        if not any((w, h, c) == (width, height, 16) for w, h, c, _ in entries):
            problems.append(f"icon has no {width} x {height} image in 16 colours")
    return problems


def check_version_record(image, expect, build):
    record = image.resources().get((RT_VERSION, 1))
    if record is None:
        return ["no version record"]
    english = [strings for key, strings in image.version_strings().items() if key.startswith("0409")]
    if not english:
        return ["version record has no U.S. English string table"]
    problems = []
    for name, wanted in expect.version_strings.items():
        actual = english[0].get(name)
        if not actual or (wanted is not None and actual != wanted):
            problems.append(f"version {name} is {actual!r}, not {wanted or 'a text'!r}")
    return problems


def check_manifest(image, expect, build):
    manifest = image.resources().get((RT_MANIFEST, 1))
    if manifest is None:
        return ["no manifest (resource type 24, id 1)"]
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        return [f"manifest is not well-formed XML: {error}"]

    def named(tag):
        return [e for e in root.iter() if e.tag == tag or e.tag.endswith("}" + tag)]

    problems = []
    levels = [e.get("level") for e in named("requestedExecutionLevel")]
    if levels != [expect.execution_level]:
        problems.append(f"manifest requests execution level {levels}, not {expect.execution_level}")
    declared = {(e.get("Id") or "").strip("{}").lower() for e in named("supportedOS")}
    problems += [f"manifest does not declare support for {name}"
                 for name, guid in SUPPORTED_OS.items() if guid not in declared]

    if not expect.windowed:
        return problems
    aware = [(e.text or "").strip().lower() for e in named("dpiAware")]
    if aware != [DPI_AWARE]:
        problems.append(f"manifest dpiAware is {aware}, not ['{DPI_AWARE}']")
    awareness = [[part.strip().lower() for part in (e.text or "").split(",")]
                 for e in named("dpiAwareness")]
    if len(awareness) != 1 or awareness[0][0] != DPI_AWARENESS.lower():
        problems.append(f"manifest dpiAwareness is {awareness}, not {DPI_AWARENESS} first")

    name, version, token = COMMON_CONTROLS
    controls = [e for e in named("assemblyIdentity") if e.get("name") == name]
    versions = [e.get("version") for e in controls]
    if versions != [version] or (controls[0].get("publicKeyToken") or "").lower() != token:
        problems.append(f"manifest asks for Common Controls {versions}, not ['{version}'] "
                        f"with key token {token}")
    return problems


# (description, when it applies, check)
CHECKS = [
    ("built for this machine", lambda expect, build: True, check_machine),
    ("imports only KnownDLLs", lambda expect, build: True, check_known_dlls_only),
    ("ASLR and DEP", lambda expect, build: True, check_dll_characteristics),
    ("copied whole when mapped from removable or network media",
     lambda expect, build: expect.run_from_swap, check_run_from_swap),
    ("subsystem version 5.01", lambda expect, build: build.for_xp, check_xp_subsystem_version),
    ("no import that Windows XP lacks", lambda expect, build: build.for_xp, check_no_post_xp_imports),
    ("GUI program", lambda expect, build: expect.gui_program, check_gui_subsystem),
    ("exports by undecorated name", lambda expect, build: bool(expect.exports), check_exports),
    ("icon", lambda expect, build: bool(expect.icon_sizes), check_icon),
    ("version record", lambda expect, build: bool(expect.version_strings), check_version_record),
    ("manifest", lambda expect, build: bool(expect.execution_level), check_manifest),
]


def check_image(image, expect, build, skip=()):
    """(description, problems) of every check that applies, those in `skip` left out."""
    results = []
    for description, applies, check in CHECKS:
        if check in skip or not applies(expect, build):
            continue
        try:
            problems = check(image, expect, build)
        except (PeError, struct.error) as error:
            problems = [f"malformed image: {error}"]
        results.append((description, problems))
    return results


def check_file(path: Path, build_name: str, as_name: str | None = None) -> list[str]:
    """PASS or FAIL lines for `path` as the file `as_name` of the build."""
    name = as_name or path.name
    expect, build = EXPECTATIONS[name], BUILDS[build_name]
    label = f"{path} ({build_name})"
    try:
        image = PeImage(path.read_bytes())
    except (OSError, PeError, struct.error) as error:
        return [f"FAIL {label}: can't be read as a PE image: {error}"]
    lines = []
    for description, problems in check_image(image, expect, build):
        lines += [f"FAIL {label}: {description}: {problem}" for problem in problems]
        if not problems:
            lines.append(f"PASS {label}: {description}")
    return lines
