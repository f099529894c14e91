"""Runs the launcher once under Wine, black-box, and gathers what it did.

A run lays out a disc folder (launcher, test-double libraries, stub programs),
starts the launcher from a chosen current directory, watches for its message
box, reads what it says and dismisses it, waits until every program it
started has finished, and reads the shared event log back as a list of timed
events.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import wine_prefix as wp

BOX_TITLE = "Drivers & Utilities"
# FILETIME counts from 1601, the host clock from 1970.
EPOCH_1601_MS = 11644473600000.0

LIBRARIES = ("WinIo.dll", "Ostrel.dll")
PROGRAMS = ("Kestrin_64.exe", "Kestrin_32.exe", "res/Quorvel.exe", "res/Drassil.exe")


def host_now_ms() -> float:
    return time.time() * 1000.0 + EPOCH_1601_MS


@dataclass
class Event:
    time: float  # ms; a program's creation time, a library call's time
    token: str   # "gate", "os", "init", "smbios", "shutdown", "Drassil:2", "box"
    fields: dict = field(default_factory=dict)


@dataclass
class Outcome:
    exit_code: int
    boxes: int
    events: list  # of Event, in time order
    log: str
    box_texts: list  # what each message box said, where it could be read

    def tokens(self) -> list:
        return [e.token for e in self.events]


_CALL_TOKENS = {
    "IsAccessToNTServiceAllowed": "gate",
    "InitializeWinIo": "init",
    "GetSMBiosInfo": "smbios",
    "ShutdownWinIo": "shutdown",
}


def log_records(text: str):
    """Each log line as a dict of its key=value fields."""
    for line in text.splitlines():
        yield dict(part.split("=", 1) for part in line.split("\t") if "=" in part)


def parse_log(text: str) -> list:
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
    folded = []
    for event in events:
        if event.token == "os" and folded and folded[-1].token == "os":
            continue
        folded.append(event)
    return folded


def failed_writes(text: str) -> list:
    """MBModel writes by stub programs that did not succeed."""
    failed = []
    for fields in log_records(text):
        if fields.get("ev") == "end" and fields.get("mbmodel") not in ("-", "ok"):
            failed.append(f"{fields['name']}: {fields['mbmodel']}")
    return failed


def library_loads(text: str) -> list:
    """(library, path) of every load of a test-double library."""
    loads = []
    for fields in log_records(text):
        if fields.get("ev") == "load":
            loads.append((fields["src"], fields["path"]))
    return loads


def copy_doubles(folder: Path, doubles: Path) -> None:
    """Both libraries and every program the launcher uses, as test doubles."""
    (folder / "res").mkdir(parents=True, exist_ok=True)
    for library in LIBRARIES:
        shutil.copy2(doubles / library, folder / library)
    for program in PROGRAMS:
        shutil.copy2(doubles / "stub_program.exe", folder / program)


def lay_out_disc(folder: Path, launcher: Path, doubles: Path, missing=()) -> None:
    """A disc folder as the launcher expects it, less the `missing` files."""
    copy_doubles(folder, doubles)
    shutil.copy2(launcher, folder / "Launcher.exe")
    for name in missing:
        (folder / name).unlink()


def _xdotool(display: str, *args: str) -> list:
    result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout.split() if result.returncode == 0 else []


def _visible_boxes(display: str) -> list:
    return _xdotool(display, "search", "--onlyvisible", "--name", f"^{BOX_TITLE}$")


def _run_processes(marker: str) -> list:
    """Host processes of this run still alive, other than Wine's own
    services (which start with the first run and keep its environment)."""
    needle = f"E2E_RUN={marker}".encode() + b"\0"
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
        if needle in environ and not cmdline.lower().startswith("c:\\windows\\"):
            alive.append(cmdline.replace("\0", " ").strip())
    return alive


def read_boxes(prefix: wp.Prefix, display: str, reader: Path) -> list:
    """The text of each open message box of ours, which the reader also
    dismisses; its line breaks arrive as spaces."""
    # A file, not a pipe: Wine's services would inherit a pipe and hold it.
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as out:
        prefix.start([str(reader), BOX_TITLE], display=display, stdout=out,
                     stderr=subprocess.DEVNULL).wait(timeout=30)
        out.seek(0)
        return [" ".join(line.split()) for line in out.read().splitlines() if line.strip()]


def run_launcher(prefix: wp.Prefix, display: str, launcher: Path, cwd: Path, log: Path,
                 env: dict, marker: str, box_reader: Path, timeout: float = 60.0) -> Outcome:
    """Runs the launcher to its end, reading and dismissing each message box
    it shows."""
    if log.exists():
        log.unlink()
    env = dict(env, E2E_LOG=wp.windows_path(log), E2E_RUN=marker)
    proc = prefix.start([str(launcher)], cwd=cwd, env=env, display=display,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen, box_times, box_texts = set(), [], []
    deadline = time.monotonic() + timeout
    try:
        while proc.poll() is None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"launcher still running after {timeout} s")
            windows = _visible_boxes(display)
            if set(windows) - seen:
                seen.update(windows)
                box_times.append(host_now_ms())
                box_texts += read_boxes(prefix, display, box_reader)
            for window in windows:
                # Enter presses the box's only button, should the reader have missed it.
                _xdotool(display, "key", "--window", window, "Return")
            time.sleep(0.1)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    # The launcher never waits for what it starts; the log is complete only
    # once those programs have ended too.
    deadline = time.monotonic() + 20
    while (alive := _run_processes(marker)) and time.monotonic() < deadline:
        time.sleep(0.05)
    if alive:
        raise TimeoutError(f"started programs still running: {alive}")

    text = log.read_text(encoding="utf-8") if log.exists() else ""
    events = parse_log(text) + [Event(t, "box") for t in box_times]
    events.sort(key=lambda e: e.time)
    return Outcome(proc.returncode, len(box_times), events, text, box_texts)
