"""Runs the launcher once under Wine on a disc folder and reads back what it
did: the one routine that the end-to-end suite, the demo and the benchmark
share, with the Windows they make Wine pose as.

A run starts the launcher from a chosen current directory, watches for its
message boxes, reads what each says and dismisses it, waits until every
program it started has ended, and reads the event log that the stand-in
programs and test doubles wrote (stand-ins/EventLog.h) as a list of timed
events:

    gate os Drassil:2 Kestrin_64:1

gate/init/smbios/shutdown are WinIo.dll calls and os the Ostrel.dll calls
(test doubles only: our real libraries log nothing), Name:N a program
started with show mode N, box a message box. A program's time is its
creation time, so Wine's start-up of a program is not counted; a box's time
is when the host saw it. All times are ms since 1601 on the system clock,
the clock that Windows stamps process creation with.
"""

from __future__ import annotations

import os
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import disc
import wine_prefix as wp

BOX_CAPTION = "Drivers & Utilities"
MODEL_KEY = r"HKLM\SOFTWARE\VORTANEX"
CURRENT_VERSION_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
PRODUCT_OPTIONS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions"
# The demo and the benchmark share these prefixes; the suite has its own.
SHARED_PREFIXES = disc.REPO / "build" / "wine"
# FILETIME counts from 1601, the host clock from 1970.
EPOCH_1601_MS = 11644473600000.0
# How long a box may show on the display before Windows hands over its text.
BOX_READ_MS = 5000
# Wine's services and desktop: they start with a prefix's first program and
# keep its environment, but belong to no run.
_WINE_SERVICES = "c:\\windows\\"


@dataclass(frozen=True)
class Windows:
    """A Windows to pose as: Wine's version setting (which our real
    Ostrel.dll reports) and the registry values the launcher reads."""
    title: str
    wine_version: str
    major: int
    minor: int
    product_type: str
    product_name: str
    build_number: str

    def registry(self, prefix: wp.Prefix) -> list[wp.RegValue]:
        values = [wp.RegValue(PRODUCT_OPTIONS_KEY, "ProductType", wp.REG_SZ, self.product_type)]
        # A 32-bit launcher reads the 32-bit view of HKLM\SOFTWARE.
        for key in prefix.software_views(CURRENT_VERSION_KEY):
            values += [
                wp.RegValue(key, "ProductName", wp.REG_SZ, self.product_name),
                wp.RegValue(key, "CurrentBuildNumber", wp.REG_SZ, self.build_number),
                wp.RegValue(key, "CurrentBuild", wp.REG_SZ, self.build_number),
                # Real Windows 10 and 11 say "6.3" here, but Wine's
                # RtlGetVersion takes its numbers from these values.
                wp.RegValue(key, "CurrentVersion", wp.REG_SZ, f"{self.major}.{self.minor}"),
                wp.RegValue(key, "CurrentMajorVersionNumber", wp.REG_DWORD,
                            self.major if self.major >= 10 else None),
                wp.RegValue(key, "CurrentMinorVersionNumber", wp.REG_DWORD,
                            self.minor if self.major >= 10 else None),
            ]
        return values


WINDOWS = {w.title: w for w in [
    Windows("Windows 11 Pro 23H2", "win10", 10, 0, "WinNT", "Windows 10 Pro", "22631"),
    Windows("Windows 10 Pro 22H2", "win10", 10, 0, "WinNT", "Windows 10 Pro", "19045"),
    Windows("Windows Server 2025 Datacenter", "win10", 10, 0, "ServerNT",
            "Windows Server 2025 Datacenter", "26100"),
    Windows("Windows Server 2022 Standard", "win10", 10, 0, "ServerNT",
            "Windows Server 2022 Standard", "20348"),
    Windows("Windows 7 Professional SP1", "win7", 6, 1, "WinNT", "Windows 7 Professional", "7601"),
]}


def host_now_ms() -> float:
    return time.time() * 1000.0 + EPOCH_1601_MS


@dataclass
class Event:
    time: float
    token: str
    fields: dict = field(default_factory=dict)


_CALL_TOKENS = {
    "IsAccessToNTServiceAllowed": "gate",
    "InitializeWinIo": "init",
    "GetSMBiosInfo": "smbios",
    "ShutdownWinIo": "shutdown",
}


def winio_call_failed(function: str, ret: str) -> bool:
    """Whether a logged InitializeWinIo or GetSMBiosInfo answer is a failed
    attempt: only its low 16 bits count, and GetSMBiosInfo succeeds only
    with 1."""
    word = int(ret) & 0xFFFF if ret.lstrip("-").isdigit() else None
    return word == 0 if function == "InitializeWinIo" else word != 1


def log_records(text: str) -> list[dict]:
    """Each log line as a dict of its key=value fields."""
    return [dict(part.split("=", 1) for part in line.split("\t") if "=" in part)
            for line in text.splitlines()]


def parse_log(text: str) -> list[Event]:
    """Events in time order; consecutive Ostrel calls fold into one "os"."""
    events = []
    for fields in log_records(text):
        if fields.get("src") == "program" and fields.get("ev") == "start":
            stem = fields["name"].rsplit(".", 1)[0]
            events.append(Event(float(fields["created"]), f"{stem}:{fields['show']}", fields))
        elif fields.get("ev") == "call":
            token = "os" if fields["src"] == "Ostrel" else _CALL_TOKENS[fields["fn"]]
            events.append(Event(float(fields["t"]), token, fields))
    events.sort(key=lambda e: e.time)
    folded: list[Event] = []
    for event in events:
        if not (event.token == "os" and folded and folded[-1].token == "os"):
            folded.append(event)
    return folded


@dataclass
class Run:
    exit_code: int | None   # None: killed after the time limit
    issued_ms: float        # the host started the launcher
    ended_ms: float         # the host saw it end
    events: list[Event]     # in time order, boxes included
    box_texts: list[str]    # what each box said, where it could be read
    log: str
    wine_errors: str = ""   # what Wine itself printed while running the launcher

    def tokens(self) -> list[str]:
        return [e.token for e in self.events]

    def records(self, ev: str) -> list[dict]:
        return [r for r in log_records(self.log) if r.get("ev") == ev]

    @property
    def starts(self) -> list[dict]:
        return [r for r in self.records("start") if r.get("src") == "program"]

    @property
    def boxes(self) -> int:
        return self.tokens().count("box")

    @property
    def launcher_created_ms(self) -> float | None:
        """The launcher's process creation, as the first program it started saw it."""
        times = [float(r["parent_created"]) for r in self.starts if r.get("parent_created", "-") != "-"]
        return min(times) if times else None

    def failed_writes(self) -> list[str]:
        """MBModel writes by the stand-ins that did not succeed."""
        return [f"{r['name']}: {r['mbmodel']}" for r in self.records("end")
                if r.get("mbmodel") not in ("-", "ok")]

    def library_loads(self) -> list[tuple[str, str]]:
        """(library, path) of every load of a test double."""
        return [(r["src"], r["path"]) for r in self.records("load")]


def _xdotool(display: str, *args: str) -> list[str]:
    result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.split() if result.returncode == 0 else []


def wine_output(prefix: wp.Prefix, argv: list[str]) -> str:
    """What a Windows program printed."""
    # A file, not a pipe: Wine's services would inherit a pipe and hold it.
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as out:
        prefix.start(argv, stdout=out, stderr=subprocess.DEVNULL).wait(timeout=180)
        out.seek(0)
        return out.read()


def read_boxes(prefix: wp.Prefix, reader: Path) -> list[str]:
    """The text of each open message box of ours, which the reader also
    dismisses; its line breaks arrive as spaces."""
    text = wine_output(prefix, [str(reader), BOX_CAPTION])
    return [" ".join(line.split()) for line in text.splitlines() if line.strip()]


def _run_processes(marker: str) -> list[str]:
    """Host processes of this run still alive, Wine's services left out."""
    needle = f"LAUNCHER_RUN={marker}".encode() + b"\0"
    alive = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().decode(errors="replace")
        except OSError:
            continue
        # Under qemu-user the Windows program's name follows qemu's and
        # Wine's loaders on the command line.
        args = cmdline.lower().split("\0")
        if needle in environ and not any(arg.startswith(_WINE_SERVICES) for arg in args):
            alive.append(cmdline.replace("\0", " ").strip())
    return alive


def run_launcher(prefix: wp.Prefix, launcher: str, cwd: Path, log: Path, env: dict,
                 reader: Path, timeout_s: float = 180.0, programs_s: float = 180.0) -> Run:
    """Runs `launcher` (a host path, or a Windows path such as D:\\Launcher.exe)
    to its end and waits for what it started. The time limits only stop a
    run that hangs: a program starts in about 2 s even under qemu-user."""
    log.parent.mkdir(parents=True, exist_ok=True)
    log.unlink(missing_ok=True)
    marker = f"{os.getpid()}-{time.monotonic_ns()}"
    env = dict(env, STANDIN_LOG=wp.windows_path(log), LAUNCHER_RUN=marker)
    # A file, not a pipe: Wine's services would inherit a pipe and hold it.
    wine_out = tempfile.TemporaryFile()
    issued = host_now_ms()
    proc = prefix.start([launcher], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                        stdout=wine_out, stderr=subprocess.STDOUT)
    seen: set[str] = set()
    box_times: list[float] = []
    box_texts: list[str] = []
    sighted = 0.0
    deadline = time.monotonic() + timeout_s
    killed = False
    try:
        while proc.poll() is None:
            if time.monotonic() > deadline:
                proc.kill()
                killed = True
                break
            windows = _xdotool(prefix.display, "search", "--onlyvisible", "--name",
                               f"^{BOX_CAPTION}$")
            if set(windows) - seen:
                sighted = sighted or host_now_ms()
                # X can show a box a moment before Windows lists it with
                # its text: the box stays up until it is read, or a while.
                texts = read_boxes(prefix, reader)
                if texts or host_now_ms() - sighted > BOX_READ_MS:
                    seen.update(windows)
                    box_times.append(sighted)
                    box_texts += texts
                    sighted = 0.0
            for window in set(windows) & seen:
                # Enter presses the box's only button, should the reader have missed it.
                _xdotool(prefix.display, "key", "--window", window, "Return")
            time.sleep(0.1)
    finally:
        if proc.poll() is None:
            proc.kill()
            killed = True
        proc.wait()
    ended = host_now_ms()

    # The launcher never waits for what it starts; the log is complete only
    # once those programs have ended too.
    deadline = time.monotonic() + programs_s
    while (alive := _run_processes(marker)) and time.monotonic() < deadline:
        time.sleep(0.05)
    if alive:
        raise TimeoutError(f"started programs still running: {alive}")

    with wine_out:
        wine_out.seek(0)
        wine_errors = wine_out.read().decode(errors="replace")
    text = log.read_text(encoding="utf-8") if log.exists() else ""
    events = parse_log(text) + [Event(t, "box") for t in box_times]
    events.sort(key=lambda e: e.time)
    return Run(None if killed else proc.returncode, issued, ended, events, box_texts, text,
               wine_errors)


def reader_for(arch: str) -> Path:
    """The message box reader built for a prefix of `arch` ("win64"/"win32")."""
    return disc.build_dir(arch) / "tools" / "MessageBoxReader.exe"


class Stage:
    """An X display and the Wine prefixes of one kind of caller, below
    `root`: "win64" (64-bit with WOW64) and "win32" (32-bit only, made at
    first use). A context manager, so that no wineserver, Xvfb or hidden
    SysWOW64 outlives the caller, also after a killed earlier run."""

    def __init__(self, root: Path):
        self.root = root
        self.xvfb = wp.Xvfb()
        self._prefixes: dict[str, wp.Prefix] = {}

    def __enter__(self) -> "Stage":
        self.xvfb.start()
        return self

    def __exit__(self, *exc) -> None:
        try:
            for prefix in self._prefixes.values():
                prefix.stop()
                wp.SysWow64(prefix).restore()
        finally:
            self.xvfb.stop()

    def prefix(self, arch: str) -> wp.Prefix:
        """The prefix of `arch`, made or checked at first use; a 32-bit-only
        one where this machine can't run 32-bit programs raises
        RuntimeError with the reason."""
        if arch == "win32" and (problem := wp.wine32_problem()):
            raise RuntimeError(f"no 32-bit Windows here: {problem}")
        if arch not in self._prefixes:
            prefix = wp.Prefix(self.root / arch, arch, self.xvfb.display)
            # A server left by a killed run would keep its own display.
            prefix.stop()
            wp.SysWow64(prefix).restore()
            self._prefixes[arch] = prefix.ensure()
        return self._prefixes[arch]
