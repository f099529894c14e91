"""Runs the launcher on the sample disc under Wine and reads back what happened.

Shared by the demo (run_demo.py) and the benchmark (bench_e2e.py). One run:
lay the disc out in a fresh folder, make the Wine prefix pose as the chosen
Windows, delete MBModel, start Launcher.exe under Xvfb with the disc as its
current folder, dismiss any message box it shows, wait for the setup program
it started to log, then collect:

- the sample programs' log (sample-disc-log.txt beside the disc);
- Wine's own load trace (WINEDEBUG +loaddll with timestamps): when
  Launcher.exe, WinIo.dll and Ostrel.dll were loaded;
- the launcher's exit code, the message boxes and their text, MBModel.

All times are milliseconds on one clock: Wine's QueryPerformanceCounter, its
trace timestamps and the host's CLOCK_MONOTONIC_RAW all count the same time.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tools"))
import wine_prefix as wp  # noqa: E402

LOG_NAME = "sample-disc-log.txt"
BOX_CAPTION = "Drivers & Utilities"
MODEL_KEY = r"HKLM\SOFTWARE\VORTANEX"
CURRENT_VERSION_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
PRODUCT_OPTIONS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions"
DISC_FILES = ("Launcher.exe", "WinIo.dll", "Ostrel.dll", "Kestrin_64.exe", "Kestrin_32.exe",
              "res/Quorvel.exe", "res/Drassil.exe")
# Every other channel off: the trace is read, not shown.
TRACE_CHANNELS = "-all,+timestamp,+pid,+loaddll"


@dataclass(frozen=True)
class Pose:
    """A Windows for the prefix to pose as, and what the launcher should do."""
    key: str
    title: str
    wine_version: str
    product_name: str
    build: str
    product_type: str
    syswow64: bool
    label: str            # the EditionLabel the launcher should find
    probe: str            # a tool's relative path, or "driver"
    setup: str
    note: str = ""

    @property
    def registry(self) -> list[wp.RegValue]:
        major, minor = ("10", "0") if self.wine_version == "win10" else ("6", "1")
        return [
            wp.RegValue(CURRENT_VERSION_KEY, "ProductName", wp.REG_SZ, self.product_name),
            wp.RegValue(CURRENT_VERSION_KEY, "CurrentBuildNumber", wp.REG_SZ, self.build),
            wp.RegValue(CURRENT_VERSION_KEY, "CurrentBuild", wp.REG_SZ, self.build),
            # Real Windows 10 and 11 say "6.3" here, but Wine's RtlGetVersion
            # takes its numbers from this value, so it keeps Wine's own form.
            wp.RegValue(CURRENT_VERSION_KEY, "CurrentVersion", wp.REG_SZ, f"{major}.{minor}"),
            wp.RegValue(CURRENT_VERSION_KEY, "CurrentMajorVersionNumber", wp.REG_DWORD, int(major)),
            wp.RegValue(CURRENT_VERSION_KEY, "CurrentMinorVersionNumber", wp.REG_DWORD, int(minor)),
            wp.RegValue(PRODUCT_OPTIONS_KEY, "ProductType", wp.REG_SZ, self.product_type),
        ]


POSES = {p.key: p for p in [
    Pose("win11", "Windows 11 Pro 23H2, 64-bit", "win10", "Windows 10 Pro", "22631", "WinNT",
         True, "WIN11", r"res\Drassil.exe", "Kestrin_64.exe",
         "Windows 11 keeps \"Windows 10\" in ProductName; build 22631 makes it WIN11"),
    Pose("win10", "Windows 10 Pro 22H2, 64-bit", "win10", "Windows 10 Pro", "19045", "WinNT",
         True, "WIN10", r"res\Quorvel.exe", "Kestrin_64.exe"),
    Pose("server2025", "Windows Server 2025 Datacenter", "win10",
         "Windows Server 2025 Datacenter", "26100", "ServerNT",
         True, "WIN2K25", r"res\Drassil.exe", "Kestrin_64.exe"),
    Pose("win10-32bit", "Windows 10 Pro 22H2, 32-bit (no SysWOW64)", "win10", "Windows 10 Pro",
         "19045", "WinNT", False, "WIN10", "driver", "Kestrin_32.exe",
         "32-bit programs can't run under this Wine: Kestrin_32.exe here is a 64-bit build"),
    Pose("win7", "Windows 7 Professional SP1, 64-bit", "win7", "Windows 7 Professional",
         "7601", "WinNT", True, "WIN7", r"res\Quorvel.exe", "Kestrin_64.exe"),
]}


def monotonic_ms() -> float:
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1000.0


# --- what the run left behind ------------------------------------------------

@dataclass
class LogEvent:
    t_ms: float
    program: str
    event: str
    fields: dict[str, str]

    @property
    def created_ms(self) -> float:
        """When the starter created this process; the line's own time if unknown."""
        return float(self.fields.get("created_t_ms", self.t_ms))

    @property
    def show(self) -> str:
        return self.fields.get("show", "?")

    @property
    def words(self) -> str:
        return self.fields.get("msg", "")


def read_log(path: Path) -> list[LogEvent]:
    if not path.exists():
        return []
    events = []
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        fields = dict(part.split("=", 1) for part in line.split("\t") if "=" in part)
        try:
            events.append(LogEvent(float(fields.pop("t_ms")), fields.pop("program", "?"),
                                   fields.pop("event", "?"), fields))
        except (KeyError, ValueError):
            continue  # a line cut short by a crash tells nothing reliable
    return sorted(events, key=lambda e: e.t_ms)


@dataclass
class Load:
    t_ms: float
    pid: int
    path: str

    @property
    def name(self) -> str:
        return self.path.rsplit("\\", 1)[-1]


_LOAD_LINE = re.compile(
    r'^(\d+\.\d+):([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"(.*)" at ')


def read_loads(path: Path) -> list[Load]:
    loads = []
    if path.exists():
        for line in path.read_text(errors="replace").splitlines():
            if m := _LOAD_LINE.match(line):
                loads.append(Load(float(m[1]) * 1000.0, int(m[2], 16),
                                  m[3].replace("\\\\", "\\")))
    return loads


@dataclass
class Box:
    seen_ms: float
    text: str


@dataclass
class RunResult:
    pose: Pose
    disc: Path
    issued_ms: float                 # the host started wine64 Launcher.exe
    ended_ms: float                  # the host saw that process end
    exit_code: int | None            # None: killed after the timeout
    events: list[LogEvent]
    loads: list[Load]
    boxes: list[Box]
    stray_windows: list[str]         # visible windows with the caption that are no box
    model_before: str | None
    model_after: str | None
    waited_for_setup: bool

    def _launcher_load(self, name: str) -> Load | None:
        launcher = next((l for l in self.loads if l.name.lower() == "launcher.exe"), None)
        if launcher is None:
            return None
        return next((l for l in self.loads
                     if l.pid == launcher.pid and l.name.lower() == name.lower()), None)

    @property
    def launcher_pid(self) -> int | None:
        load = self._launcher_load("Launcher.exe")
        return load.pid if load else None

    @property
    def launcher_loaded_ms(self) -> float | None:
        load = self._launcher_load("Launcher.exe")
        return load.t_ms if load else None

    def component_loaded_ms(self, name: str) -> float | None:
        load = self._launcher_load(name)
        return load.t_ms if load else None

    @property
    def origin_ms(self) -> float:
        """Time zero of an account: Launcher.exe loaded into its process."""
        return self.launcher_loaded_ms or self.issued_ms

    @property
    def starts(self) -> list[LogEvent]:
        return [e for e in self.events if e.event in ("tool-started", "setup-started")]

    @property
    def tool_starts(self) -> list[LogEvent]:
        return [e for e in self.events if e.event == "tool-started"]

    @property
    def setup_starts(self) -> list[LogEvent]:
        return [e for e in self.events if e.event == "setup-started"]

    def expected_waits_ms(self) -> float | None:
        """The launcher's fixed waits on this run, where the logs can tell
        them: a tool probe sleeps 1000 ms after its first start and 2000 ms
        after its second. The driver probe's waits depend on answers of
        WinIo.dll, which logs nothing, so they are not known here."""
        if self.pose.probe == "driver":
            return None
        return [0.0, 1000.0, 3000.0][min(len(self.tool_starts), 2)]


# --- the stage: Xvfb, the prefix, the pose ----------------------------------

class Stage:
    """Xvfb plus a reusable Wine prefix; use as a context manager so that
    wineserver, Xvfb and a hidden SysWOW64 never outlive the caller."""

    def __init__(self, prefix_dir: Path, reader: Path | None):
        self.prefix = wp.Prefix(prefix_dir)
        self.syswow64 = wp.SysWow64(self.prefix)
        self.reader = reader
        self.xvfb = wp.Xvfb()
        self.pose: Pose | None = None
        self._display_before: str | None = None

    def __enter__(self) -> "Stage":
        self.syswow64.restore()
        self.xvfb.start()
        # Every Wine program of this stage sees the display, winecfg and reg
        # included: the first one to start the prefix's desktop fixes its
        # display driver, and a desktop started without one makes later
        # programs' windows fail.
        self._display_before = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.xvfb.display
        self.prefix.ensure()
        return self

    def __exit__(self, *exc) -> None:
        try:
            self.prefix.stop()
        finally:
            self.syswow64.restore()
            self.xvfb.stop()
            if self._display_before is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = self._display_before

    def set_pose(self, pose: Pose) -> None:
        if self.pose is None or self.pose.wine_version != pose.wine_version:
            self.prefix.set_version(pose.wine_version)
        self.prefix.set_registry(pose.registry)
        # Its absence is what makes a 32-bit system to the launcher.
        self.syswow64.make("folder" if pose.syswow64 else "absent")
        self.pose = pose

    def wine_output(self, argv: list[str]) -> str:
        # A file, not a pipe: a wineserver started by this call would inherit
        # a pipe and keep it open long after the program ended.
        with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as out:
            self.prefix.start(argv, display=self.xvfb.display, stdout=out,
                              stderr=subprocess.DEVNULL).wait(timeout=60)
            out.seek(0)
            return out.read()

    def read_model(self) -> str | None:
        text = self.wine_output(["reg", "query", MODEL_KEY, "/v", "MBModel"])
        for line in text.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[0] == "MBModel":
                return parts[2] if len(parts) == 3 else ""
        return None

    def delete_model(self) -> None:
        self.prefix.set_registry([], delete_keys=[MODEL_KEY])

    def _visible_caption_windows(self) -> list[str]:
        result = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(BOX_CAPTION)}$"],
            env=dict(os.environ, DISPLAY=self.xvfb.display), capture_output=True, text=True)
        return result.stdout.split()

    def _read_boxes(self) -> list[str]:
        if self.reader is None:
            return []
        text = self.wine_output([str(self.reader), BOX_CAPTION])
        # A box's line breaks arrive as spaces; runs of them read as one.
        return [" ".join(line.split()) for line in text.splitlines() if line.strip()]

    def run(self, disc: Path, tool_env: dict[str, str] | None = None,
            timeout_s: float = 60.0, setup_wait_s: float = 15.0) -> RunResult:
        assert self.pose is not None, "set_pose first"
        log = disc / LOG_NAME
        log.unlink(missing_ok=True)
        self.delete_model()
        model_before = self.read_model()
        trace = disc.parent / (disc.name + "-wine-trace.txt")

        boxes: list[Box] = []
        stray: list[str] = []
        handled: set[str] = set()  # windows read and dismissed, maybe not gone yet
        env = {"WINEDEBUG": TRACE_CHANNELS, **(tool_env or {})}
        with open(trace, "w") as trace_file:
            issued = monotonic_ms()
            proc = self.prefix.start(["Launcher.exe"], cwd=disc, env=env,
                                     display=self.xvfb.display, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=trace_file)
            exit_code: int | None = None
            deadline = time.monotonic() + timeout_s
            while True:
                code = proc.poll()
                if code is not None:
                    exit_code = code
                    break
                if time.monotonic() > deadline:
                    proc.kill()
                    proc.wait()
                    break
                windows = [w for w in self._visible_caption_windows() if w not in handled]
                if windows:
                    seen = monotonic_ms()
                    texts = self._read_boxes()
                    boxes += [Box(seen, t) for t in texts]
                    if not texts:
                        stray += windows
                        # Unanswered, such a window would hold the run: close it.
                        for w in windows:
                            subprocess.run(["xdotool", "windowclose", w],
                                           env=dict(os.environ, DISPLAY=self.xvfb.display),
                                           capture_output=True)
                    handled.update(windows)
                time.sleep(0.1)
            ended = monotonic_ms()

        # The launcher doesn't wait for what it starts; wait here until the
        # setup program has logged and every tool instance has finished.
        waited = self._wait_for_log(log, setup_wait_s, expect_setup=exit_code is not None)
        return RunResult(self.pose, disc, issued, ended, exit_code, read_log(log),
                         read_loads(trace), boxes, stray, model_before, self.read_model(),
                         waited)

    @staticmethod
    def _wait_for_log(log: Path, limit_s: float, expect_setup: bool) -> bool:
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            events = read_log(log)
            tools_started = sum(e.event == "tool-started" for e in events)
            tools_done = sum(e.event in ("model-recorded", "model-skipped", "model-not-recorded")
                             for e in events)
            setup = any(e.event == "setup-started" for e in events)
            if tools_started == tools_done and (setup or not expect_setup):
                return True
            time.sleep(0.1)
        return False


# --- the disc ---------------------------------------------------------------

def cache_value(build_dir: Path, name: str) -> str | None:
    cache = build_dir / "CMakeCache.txt"
    if not cache.exists():
        return None
    for line in cache.read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return None


def find_disc_source(build_dir: Path) -> Path:
    """The disc folder the build laid out (see sample-disc/CMakeLists.txt)."""
    value = cache_value(build_dir, "SAMPLE_DISC_DIR")
    if not value:
        raise SystemExit(f"{build_dir} is not configured with the sample disc "
                         "(run: cmake --preset win64 && cmake --build --preset win64)")
    return Path(value)


def lay_out_disc(source: Path, dest: Path) -> Path:
    missing = [f for f in DISC_FILES if not (source / f).is_file()]
    if missing:
        raise SystemExit(f"the sample disc in {source} lacks: {', '.join(missing)} "
                         "(are the launcher and its components built?)")
    if dest.exists():
        shutil.rmtree(dest)
    dest.mkdir(parents=True)
    for name in DISC_FILES:
        (dest / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / name, dest / name)
    return dest
