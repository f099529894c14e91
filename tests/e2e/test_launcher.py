"""The launcher under Wine, black-box, one scenario per row, run by each
build where the builds can differ (tests/e2e/kinds.py: x64, wow64, x86).

Each row says what the running Windows looks like (the version numbers the
Ostrel.dll double reports, the registry values, SysWOW64), how the WinIo.dll
double answers, what the tools record as MBModel, which files are missing or
broken, from where the launcher is started, and what must happen, as a trace
of events (tooling/wine/events.py):

    "gate os Drassil:2 +1000 Kestrin_64:1"

"+N" is the wait in ms before the next event; events without one follow at
once. The same row must give the same trace from every build it runs on.

Every row first asks LauncherPreview.exe of the same build, in the same
prefix, folder, current directory and environment, what the launcher will
do; the launcher must then do what the prediction's branch for the row says
(tooling/reports/prediction.py): a tool probe's branch is the one where the model is
read at the first read, or never where the row's tool records none the
launcher can read; a driver probe's is the one where the driver answers as the
row's WinIo.dll double does (at once, with no board, or never).

What the launcher decides is tested on the host, in virtual time
(tests/unit/RunSequenceTest.cpp and the other tables there, tests/unit/PlanMatrixTest.cpp);
a row here shows what only the real system can: each build's loads, calls,
registry reads, program starts, boxes, drives and folders, once each.
"""

from __future__ import annotations

import contextlib
import os
import re
import threading
import warnings
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from tooling.disc import file_list, iso
from tooling.disc import layout as disc
from tests.e2e.kinds import KINDS, Kind
from tooling.reports import prediction
from tooling.reports.prediction import EARLY_MS, SLOW_MS
from tooling.wine import events, harness
from tooling.wine import prefix as wp
from tooling.wine.poses import MODEL_KEY, WINDOWS, Windows

WIN11, WIN10, SERVER2025, SERVER2022 = (WINDOWS[title] for title in (
    "Windows 11 Pro 23H2", "Windows 10 Pro 22H2", "Windows Server 2025 Datacenter",
    "Windows Server 2022 Standard"))
# The Ostrel.dll double's numbers: what RtlGetVersion says on real Windows.
PLATFORM_NT = 2

MODEL = "sz:VORTANEX Kestrin K7"
# SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX: the launcher's own error
# mode, so an ejected disc fails a call instead of raising Windows' box;
# what it starts keeps Windows' default, 0.
LAUNCHER_ERROR_MODE = 0x0001 | 0x8000
# The folder the disc folder lies in, for Scenario.replace.
PARENT_FOLDER = ".."
# Windows would run a file with an MZ header as a DOS program.
NOT_A_PROGRAM = b"This is no program.\r\n"
X64, WOW64, X86 = "x64", "wow64", "x86"


@dataclass(frozen=True)
class Cut:
    """The disc's own file cut to its first `size` bytes, as an interrupted
    copy leaves it."""
    size: int


@dataclass(frozen=True)
class Scenario:
    id: str
    windows: Windows
    expect: str | dict                # a trace, or {kind: trace} where the builds must differ
    kinds: tuple = (X64,)
    syswow64: str = "folder"          # "folder", "absent" or "file"
    tool_writes: str | None = MODEL   # MBModel as a started tool records it
    other_view: bool = False          # the tool records it in the view the launcher doesn't read
    model_unread: bool = False        # recorded, but too long for the launcher to read
    winio: dict = field(default_factory=dict)  # E2E_<function> result lists
    # The driver probe's InitializeWinIo succeeds at once (True), never
    # (False), or it does but GetSMBiosInfo finds no board ("no-board").
    driver_answers: bool | str = True
    missing: tuple = ()
    broken: dict = field(default_factory=dict)  # disc file -> bytes, a Cut, or a double's file name
    real_components: bool = False     # our WinIo.dll and Ostrel.dll instead of the doubles
    image: bool = False               # the disc as extracted from the signed disc image
    stale_copy: Windows | None = None  # the 32-bit copy of CurrentVersion still names this one
    drive: bool = False               # started as D:\Launcher.exe, the disc a CD drive
    cwd: str = "disc"                 # "disc", "res" (of the disc) or "elsewhere" (decoys)
    folder: str = "disc"
    linger_ms: int = 0                # the stand-ins stay this long
    fatal: str | None = None          # ends with a box whose text this matches, exit code 1
    listed: bool = False              # Launcher.exe carries the file list of the whole disc
    release_build: bool = False       # Launcher.exe is the release build's (win32-release), as built
    changed: tuple = ()               # listed files changed by one byte after the file list was written
    extra: dict = field(default_factory=dict)  # unlisted files added to the disc
    replace: str | None = None        # a tool tries to overwrite and rename this disc file,
                                      # or PARENT_FOLDER
    # A listed file that another program is renamed over on the host's side
    # once the tool has started: the launcher's handle keeps the file held.
    swapped: str | None = None
    # The preview's trace where the run meets what the preview, run before
    # it, can't see (a swap); None: the run's own.
    predicted: str | None = None

    def trace(self, kind: str) -> str:
        return self.expect[kind] if isinstance(self.expect, dict) else self.expect

    @property
    def model_read(self) -> bool:
        """Whether the launcher's first read finds the model a tool recorded."""
        return self.tool_writes is not None and not (self.other_view or self.model_unread)

    @property
    def logs_calls(self) -> bool:
        """The test doubles log their calls; our real libraries log nothing."""
        return not (self.real_components or self.image)


BOTH = (X64, WOW64)
WITHOUT_SYSWOW64 = (X64, X86)

SCENARIOS = [
    # The run sequence's choices are the host tests' (tests/unit/RunSequenceTest.cpp,
    # tests/unit/PlanMatrixTest.cpp); these rows show each build carrying them out
    # through the real system calls.
    Scenario("win11-typical", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1", BOTH),
    # The 32-bit-only Windows: no SysWOW64, the driver probe, Kestrin_32.
    Scenario("win10-without-syswow64", WIN10, "gate os init smbios shutdown Kestrin_32:1",
             WITHOUT_SYSWOW64, syswow64="absent"),
    # A driver that never answers: both tries and their waits, and the
    # setup program all the same.
    Scenario("driver-never-answers", WIN10, "gate os init +1000 init +2000 Kestrin_32:1",
             WITHOUT_SYSWOW64, syswow64="absent", winio={"InitializeWinIo": "0"},
             driver_answers=False),
    # Firmware whose table has no baseboard entry (common in VMs): the
    # driver comes up, but GetSMBiosInfo answers 0 twice; then the shutdown.
    Scenario("driver-finds-no-board", WIN10,
             "gate os init smbios +1000 smbios +2000 shutdown Kestrin_32:1", WITHOUT_SYSWOW64,
             syswow64="absent", winio={"GetSMBiosInfo": "0"}, driver_answers="no-board"),
    # Only the low 16 bits of a WinIo.dll result count, as returned for real.
    Scenario("gate-stop", WIN11, "gate", BOTH, winio={"IsAccessToNTServiceAllowed": "0x10000"}),
    # Our real libraries; they log nothing, so only the programs show.
    Scenario("real-components-tool-probe", WIN11, "Drassil:2 +1000 Kestrin_64:1", BOTH,
             real_components=True),
    Scenario("real-components-driver-probe", WIN10, "Kestrin_32:1", WITHOUT_SYSWOW64,
             syswow64="absent", real_components=True),

    # MBModel through the real registry: the view each build reads, and the
    # 1024-byte buffer the real query is offered whole (one build is enough
    # for the fit, the same source offers it in both).
    Scenario("model-in-the-other-view", WIN11,
             "gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1", BOTH, other_view=True),
    Scenario("model-1023-chars", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             tool_writes="sz:" + "M" * 1023),
    Scenario("model-1024-chars", WIN11, "gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1",
             BOTH, tool_writes="sz:" + "M" * 1024, model_unread=True),
    # A PC upgraded in place: both builds name the Windows from the system's
    # own view, whatever the 32-bit copy under Wow6432Node still says.
    Scenario("upgraded-to-11-copy-says-10", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1", BOTH,
             stale_copy=WIN10),
    Scenario("copy-says-11-system-says-10", WIN10, "gate os Quorvel:2 +1000 Kestrin_64:1", BOTH,
             stale_copy=WIN11),
    Scenario("upgraded-to-server-2025-copy-says-2022", SERVER2025,
             "gate os Drassil:2 +1000 Kestrin_64:1", BOTH, stale_copy=SERVER2022),

    # Failed starts and loads, with Windows' own text in the box.
    Scenario("setup-missing-with-syswow64", WIN10,
             "gate os Quorvel:2 +1000 Quorvel:2 +1000 box", BOTH, missing=("Kestrin_64.exe",),
             fatal=re.escape("Kestrin_64.exe could not be started. Windows error 2:")),
    Scenario("tool-missing", WIN11, "gate os box", BOTH, missing=("res/Drassil.exe",),
             fatal=re.escape("res\\Drassil.exe could not be started. Windows error 2:")),
    Scenario("setup-not-a-program", WIN10,
             "gate os Quorvel:2 +1000 Quorvel:2 +1000 box", BOTH,
             broken={"Kestrin_64.exe": NOT_A_PROGRAM},
             # Windows' own text for 193 names the file through an insert.
             fatal=re.escape("Kestrin_64.exe could not be started. Windows error 193: ")
             + r".*Kestrin_64\.exe"),
    # An interrupted copy: the setup program's headers whole, its sections'
    # data past the file's end.
    Scenario("setup-cut-short", WIN10,
             "gate os Quorvel:2 +1000 Quorvel:2 +1000 box", BOTH,
             broken={"Kestrin_64.exe": Cut(4096)},
             fatal=re.escape("Kestrin_64.exe could not be started. Windows error 193: ")
             + r".*Kestrin_64\.exe"),
    # Also: a file named SysWOW64 is no folder to the real attribute query.
    Scenario("winio-lacks-a-function", WIN10, "gate os init init box", WITHOUT_SYSWOW64,
             syswow64="file", broken={"WinIo.dll": "WinIoLacking.dll"},
             fatal=re.escape("WinIo.dll: GetSMBiosInfo not found. Windows error 127:")),

    # Where the launcher takes its files from: a WinIo.dll missing from its
    # folder is missing, whatever the current directory holds.
    Scenario("winio-only-in-current-directory", WIN11, "box", BOTH, missing=("WinIo.dll",),
             cwd="elsewhere", fatal=re.escape("WinIo.dll could not be loaded. Windows error 126:")),
    Scenario("folder-not-ascii", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1", BOTH,
             folder="Treiber Übersicht Ω 驱动"),
    # From the root of a CD drive, as a disc is used; the current directory
    # another folder of that drive.
    Scenario("cd-root-from-its-res-folder", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1", BOTH,
             drive=True, cwd="res"),

    # The disc image itself works, not only the folder it was made from.
    Scenario("signed-image-on-a-cd", WIN11, "Drassil:2 +1000 Kestrin_64:1", (WOW64,),
             image=True, drive=True),

    # The launcher never waits for what it starts, and starts a tool again
    # while its first instance still runs.
    Scenario("stand-ins-linger", WIN11, "gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1",
             BOTH, tool_writes=None, linger_ms=4000),
]

# The file list in the launcher (product/launcher/FileListCheck.h): a
# listed file changed by one byte takes the way a missing file of that name
# takes, resume included, and ends in the message naming it, never loaded or
# started; the host tables (tests/unit/FileListCheckTest.cpp) hold the rest.
CHANGED_FILES = [
    ("WinIo.dll", WIN11, "box", (WOW64,), "folder"),
    ("Ostrel.dll", WIN11, "gate box", (WOW64,), "folder"),
    ("Kestrin_64.exe", WIN11, "gate os Drassil:2 +1000 Drassil:2 +1000 box", (WOW64,), "folder"),
    ("Kestrin_32.exe", WIN10, "gate os init smbios shutdown init smbios shutdown box", (X86,),
     "file"),
    ("res/Quorvel.exe", WIN10, "gate os box", (WOW64,), "folder"),
    ("res/Drassil.exe", WIN11, "gate os box", (WOW64,), "folder"),
]
SCENARIOS += [
    Scenario(f"listed-{path.replace('/', '-')}-changed", windows, expect, kinds,
             syswow64=syswow64, listed=True, changed=(path,),
             # Wine has no text of its own for 577; Windows says what it means.
             fatal=re.escape(path.replace("/", "\\") + " is not the file the disc was made with. "
                             "Windows error 577") + "(:|$)")
    for path, windows, expect, kinds, syswow64 in CHANGED_FILES
] + [
    Scenario("listed-disc", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1", (WOW64,), listed=True),
    Scenario("listed-disc-driver-probe", WIN10, "gate os init smbios shutdown Kestrin_32:1",
             (X86,), syswow64="absent", listed=True),
    Scenario("listed-disc-with-unlisted-files", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             (WOW64,), listed=True,
             extra={"Readme.txt": b"Not listed.\r\n", "res/Other.exe": NOT_A_PROGRAM}),
    Scenario("listed-setup-missing", WIN10, "gate os Quorvel:2 +1000 Quorvel:2 +1000 box",
             (WOW64,), listed=True, missing=("Kestrin_64.exe",),
             fatal=re.escape("Kestrin_64.exe could not be started. Windows error 2:")),
    # Held from the probe's start: a tool tries to replace it during the wait.
    Scenario("listed-setup-held-during-the-probe", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             (WOW64,), listed=True, replace="Kestrin_64.exe"),
    # The path to it is held too: the folder above the disc can't be renamed
    # meanwhile (Wine, unlike Windows, would rename a folder with files open
    # below it: only the launcher's hold of each folder stops it).
    Scenario("listed-path-held-during-the-probe", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             BOTH, listed=True, replace=PARENT_FOLDER),
    # Another program renamed over the held setup program on the host's side
    # (which no share mode stops) after its check: Wine names the image and
    # the held file by the one path, so only their identities differ. Its
    # start is refused and ended before it ran; the plan run again holds
    # the new file, whose digest differs. The tool records no model, so
    # the swap has the probe's three seconds, not one, however slowly the
    # tool's stand-in starts.
    Scenario("listed-setup-swapped-after-its-check", WIN11,
             "gate os Drassil:2 +1000 Drassil:2 +2000 Drassil:2 +1000 Drassil:2 +2000 box", BOTH,
             listed=True, tool_writes=None, swapped="Kestrin_64.exe",
             predicted="gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1",
             fatal=re.escape("Kestrin_64.exe is not the file the disc was made with. "
                             "Windows error 577") + "(:|$)"),
    # The walk from a drive's root, and through names that aren't ASCII.
    Scenario("listed-disc-on-a-cd", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1", BOTH,
             listed=True, drive=True, cwd="res"),
    Scenario("listed-folder-not-ascii", WIN10, "gate os init smbios shutdown Kestrin_32:1",
             (X86,), syswow64="absent", listed=True, folder="Treiber Übersicht Ω 驱动"),
    # The release build signed without its file list: it stops at the gate,
    # before it loads anything, where a developer's build would run the disc.
    Scenario("release-build-without-its-file-list", WIN11, "box", (WOW64,), release_build=True,
             fatal=re.escape("Launcher.exe's file list is damaged. Windows error 13:")),
]

# One kind's rows in a row: a prefix's server and services then stay up
# between them (under qemu-user a 32-bit-only prefix takes half a minute to
# start its services again).
CASES = [pytest.param(s, KINDS[k], id=f"{s.id}[{k}]") for k in KINDS for s in SCENARIOS
         if k in s.kinds]


def parse_expectation(expect: str):
    """Tokens and the wait before each one (0 where none is written)."""
    tokens, waits, wait = [], [], 0
    for word in expect.split():
        if word.startswith("+"):
            wait = int(word[1:])
        else:
            tokens.append(word)
            waits.append(wait)
            wait = 0
    return tokens, waits


def registry_for(scenario: Scenario, kind: Kind, prefix: wp.Prefix):
    """The values to set and the keys to delete first."""
    values = scenario.windows.registry(prefix)
    if scenario.stale_copy:
        # The 32-bit copy (the second of each pair) gets the earlier Windows.
        copy = scenario.stale_copy.registry(prefix)
        values = [c if "Wow6432Node" in c.key else v for v, c in zip(values, copy)]
    return values, prefix.software_views(MODEL_KEY)


def environment_for(scenario: Scenario, kind: Kind) -> dict:
    w = scenario.windows
    results = {
        "IsAccessToNTServiceAllowed": "1", "InitializeWinIo": "1",
        "GetSMBiosInfo": "1", "ShutdownWinIo": "1",
        "GetPlatformId": str(PLATFORM_NT), "GetMajorVersion": str(w.major),
        "GetMinorVersion": str(w.minor), "GetBuildNumber": "0",
    }
    results.update(scenario.winio)
    env = {f"E2E_{name}": value for name, value in results.items()}
    env["STANDIN_MBMODEL"] = scenario.tool_writes or "none"
    env["STANDIN_MBMODEL_WRITERS"] = "Quorvel.exe;Drassil.exe"
    view = {32: 64, 64: 32}[kind.launcher_bits] if scenario.other_view else kind.launcher_bits
    env["STANDIN_MBMODEL_VIEW"] = str(view)
    if scenario.linger_ms:
        env["STANDIN_LINGER_MS"] = str(scenario.linger_ms)
    if scenario.replace:
        env["STANDIN_REPLACE"] = scenario.replace.replace("/", "\\")
    return env


def disc_for(scenario: Scenario, kind: Kind) -> dict:
    files = disc.disc_files(kind.launcher_build)
    if scenario.release_build:
        files["Launcher.exe"] = disc.dist_dir(disc.RELEASE_BUILD) / "Launcher.exe"
    files.update(kind.programs())
    if not scenario.real_components:
        files.update(doubles_of_libraries(kind))
    for name, replacement in scenario.broken.items():
        if isinstance(replacement, Cut):
            files[name] = files[name].read_bytes()[:replacement.size]
        else:
            files[name] = replacement if isinstance(replacement, bytes) else kind.doubles() / replacement
    if not scenario.listed:
        files.update({name: None for name in scenario.missing})
    return files


def write_the_file_list(scenario: Scenario, disc_folder: Path) -> list[file_list.Entry]:
    """Writes the file list into the disc's Launcher.exe, from the disc as
    laid out, as the release does, then changes the disc as the row says."""
    launcher = disc_folder / "Launcher.exe"
    entries = file_list.entries_of(disc_folder)
    launcher.write_bytes(file_list.written(launcher.read_bytes(), entries))
    for name in scenario.missing:
        (disc_folder / name).unlink()
    for name in scenario.changed:
        data = bytearray((disc_folder / name).read_bytes())
        data[-1] ^= 0x01
        (disc_folder / name).write_bytes(bytes(data))
    for name, data in scenario.extra.items():
        (disc_folder / name).write_bytes(data)
    return entries


def doubles_of_libraries(kind: Kind) -> dict:
    return {name: kind.doubles() / name for name in ("WinIo.dll", "Ostrel.dll")}


def same_path(a: str, b: str) -> bool:
    return a.lower() == b.lower()


# The stand-ins' start of a tool in the event log.
TOOL_STARTED = re.compile(r"\tev=start\t.*\trole=tool(\t|$)", re.MULTILINE)


@contextlib.contextmanager
def swapped_once_the_tool_starts(log: Path, target: Path):
    """Renames another program over `target` once `log` shows a tool's
    start (the launcher then waits a second before its setup program): the
    stand-in with bytes of its own appended, which would log its start as
    the file it replaces does, were it run. Yields an event set once the
    swap is done."""
    intruder = target.parent.parent / f"intruder-{target.name}"
    intruder.write_bytes(target.read_bytes() + b"\0an intruder\0")
    done, stop = threading.Event(), threading.Event()

    def watch() -> None:
        while not stop.is_set():
            text = log.read_bytes().decode(errors="replace") if log.exists() else ""
            if TOOL_STARTED.search(text):
                os.rename(intruder, target)
                done.set()
                return
            stop.wait(0.01)

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        yield done
    finally:
        stop.set()
        watcher.join()


@pytest.mark.parametrize("scenario,kind", CASES)
def test_launcher(scenario: Scenario, kind: Kind, stage, work, request):
    prefix = stage.prefix(kind.prefix_arch)
    if scenario.image:
        disc_folder = iso.extract(request.getfixturevalue("signed_image"), work / scenario.folder)
    else:
        disc_folder = disc.lay_out(work / scenario.folder, disc_for(scenario, kind))
    if scenario.listed:
        entries = write_the_file_list(scenario, disc_folder)
    cwd = {"disc": disc_folder, "res": disc_folder / "res", "elsewhere": work / "elsewhere"}[scenario.cwd]
    if scenario.cwd == "elsewhere":
        # Decoys of everything, where the launcher must not take them from.
        disc.lay_out(cwd, {**disc.disc_files(kind.launcher_build), **kind.programs(),
                           **doubles_of_libraries(kind)})
    if scenario.drive:
        prefix.map_drive("d", disc_folder, "cdrom")
        launcher, folder = "D:\\Launcher.exe", "D:\\"
    else:
        launcher, folder = str(disc_folder / "Launcher.exe"), wp.windows_path(disc_folder) + "\\"
    values, deleted_keys = registry_for(scenario, kind, prefix)
    prefix.set_registry(values, deleted_keys)

    env = environment_for(scenario, kind)
    if scenario.replace == PARENT_FOLDER:
        env["STANDIN_REPLACE"] = wp.windows_path(disc_folder.parent)
    preview_log = work / "preview-events.log"
    preview_log.unlink(missing_ok=True)
    with wp.SysWow64(prefix).made(scenario.syswow64):
        predicted = harness.preview(prefix, kind.launcher_bits, folder,
                                    dict(env, STANDIN_LOG=wp.windows_path(preview_log)), cwd)
        with contextlib.ExitStack() as meanwhile:
            if scenario.swapped:
                swap = meanwhile.enter_context(swapped_once_the_tool_starts(
                    work / "events.log", disc_folder / scenario.swapped))
            run = harness.run_launcher(prefix, launcher, cwd, work / "events.log", env,
                                       harness.reader_for(kind.prefix_arch))
    for why in run.reruns:
        warnings.warn(f"run again: {why}")

    expect = scenario.trace(kind.name)
    wine_said = " | ".join(run.wine_errors.strip().splitlines()[-5:])
    report = (f"expected: {expect}\nseen:     {prediction.seen_trace(run)}\n"
              f"exit code: {run.exit_code}; Wine said: {wine_said or 'nothing'}\nlog:\n{run.log}")
    tokens, waits = parse_expectation(expect)
    assert not run.failed_writes(), report
    if scenario.swapped:
        assert swap.is_set(), f"{scenario.swapped} was not swapped\n{report}"
    assert run.tokens() == tokens, report

    if scenario.fatal:
        assert (run.boxes, run.exit_code) == (1, 1), \
            f"exit code {run.exit_code}, {run.boxes} box(es)\n{report}"
        assert len(run.box_texts) == 1 and re.search(scenario.fatal, run.box_texts[0]), \
            f"box said {run.box_texts}, expected {scenario.fatal!r}\n{report}"
        assert "%1" not in run.box_texts[0], f"an unfilled insert: {run.box_texts}"
    else:
        assert (run.boxes, run.exit_code) == (0, 0), \
            f"exit code {run.exit_code}, {run.boxes} box(es)\n{report}"

    # Everything comes from the launcher's own folder, whatever the current
    # directory; every program runs in that folder, started by its full path.
    for library, path in run.library_loads():
        assert same_path(path, f"{folder}{library}.dll"), f"{library} loaded from {path}\n{report}"
    # The launcher sets its error mode before it loads anything; what it
    # starts gets the default mode back rather than inheriting the launcher's.
    for load in run.records("load"):
        assert int(load["errormode"]) == LAUNCHER_ERROR_MODE, f"launcher error mode\n{report}"
    for start in run.starts:
        assert int(start["errormode"]) == 0, f"{start['name']} inherited an error mode\n{report}"
    root = folder if scenario.drive else folder.rstrip("\\")
    for start in run.starts:
        relative = ("res\\" if start["role"] == "tool" else "") + start["name"]
        assert same_path(start["path"], folder + relative), report
        assert same_path(start["cmdline"], f'"{folder}{relative}"'), report
        assert same_path(start["cwd"], root), f"{start['name']} ran in {start['cwd']}\n{report}"

    for before, after, wait in zip(run.events, run.events[1:], waits[1:]):
        gap = after.time - before.time
        where = f"{before.token} -> {after.token}: {gap:.0f} ms, expected {wait} ms"
        assert gap >= wait - EARLY_MS, f"{where}\n{report}"
        if after.token != "box":
            assert gap <= wait + SLOW_MS, f"{where}\n{report}"

    if scenario.listed:
        # What failed was never loaded or started; what was held stayed as listed.
        loaded = {library.lower() for library, _ in run.library_loads()}
        started = {start["name"].lower() for start in run.starts}
        for name in (*scenario.changed, *filter(None, (scenario.swapped,))):
            stem = name.rsplit("/", 1)[-1].lower()
            assert stem.removesuffix(".dll") not in loaded and stem not in started, \
                f"{name} was used\n{report}"
        assert not file_list.differences(
            [e for e in entries
             if e.disc_path() not in (*scenario.changed, *scenario.missing, scenario.swapped)],
            disc_folder), report
    if scenario.replace:
        (attempt,) = run.records("replace")
        assert attempt["overwrite"].startswith("failed") and attempt["rename"].startswith("failed"), \
            f"{scenario.replace} was not held: {attempt}\n{report}"

    # The preview runs the disc's code exactly as often as the launcher does,
    # however many branches it shows: the gate and each Ostrel.dll function
    # (once each, or never where the launcher never got to them); the
    # driver's functions never.
    if scenario.logs_calls:
        text = preview_log.read_text(encoding="utf-8") if preview_log.exists() else ""
        previewed = Counter(r["fn"] for r in events.log_records(text) if r.get("ev") == "call")
        ran = Counter(r["fn"] for r in run.records("call")
                      if r["src"] == "Ostrel" or r["fn"] == "IsAccessToNTServiceAllowed")
        assert previewed == ran, f"the preview called {dict(previewed)}, the launcher {dict(ran)}"

    branch = prediction.choose(predicted, scenario.model_read, scenario.driver_answers)
    if scenario.predicted:
        foreseen = prediction.trace(prediction.expected_events(branch, scenario.logs_calls))
        assert foreseen == scenario.predicted, f"LauncherPreview.exe predicted {foreseen}"
    else:
        found = prediction.problems(predicted, branch, run, scenario.logs_calls)
        assert not found, f"not as LauncherPreview.exe predicted: {found}\n{report}"

    if scenario.listed or scenario.image:
        # The preview read the file list the launcher carries, and its checks
        # found each file as the row left it.
        listed = predicted["file_list"]
        assert listed and listed["damaged"] is None, f"the preview's file list: {listed}"
        for entry in listed["files"]:
            path = entry["path"].replace("\\", "/")
            want = (("differs",) if path in scenario.changed else
                    ("missing",) if path in scenario.missing else ("matches", "not_reached"))
            assert entry["found"] in want, f"{path}: {entry}"

    if scenario.linger_ms:
        ends = {r["pid"]: float(r["t"]) for r in run.records("end")}
        starts = sorted((float(r["created"]), ends[r["pid"]]) for r in run.starts)
        assert all(run.ended_ms < end for _, end in starts), \
            f"the launcher ended at {run.ended_ms}, after a program it started\n{report}"
        (_, first_end), (second_start, _) = starts[0], starts[1]
        assert second_start < first_end, f"the tool was not started again while running\n{report}"


@pytest.mark.parametrize("build", ["win64", "win32"])
def test_library_errors_through_the_lean_runtime(build, stage, work):
    """Errors the C++ library raises by itself reach the resume point and the
    fatal-error message with the library's own text, with the lean error
    helpers that Launcher.exe links (product/launcher/win32/LeanRuntime.cpp), as the
    host build of the same check does with the library's own."""
    check = disc.build_dir(build) / "launcher" / "win32" / "library_errors_test.exe"
    output = stage.prefix("win64").output([str(check)])
    assert output.strip() == "all library errors handled", output
