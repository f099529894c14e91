"""What one run of the launcher did, read from the event log that the
stand-in programs and test doubles write (tests/doubles/stand-in/EventLog.h), as timed
events:

    gate os Drassil:2 Kestrin_64:1

gate/init/smbios/shutdown are WinIo.dll calls and os the Ostrel.dll calls
(test doubles only: our real libraries log nothing), Name:N a program
started with show mode N, box a message box. A traced run's log also holds
the launcher's holds of its listed files (tooling/wine/file_trace.py), as records
only: they are no events of the run's trace. A program's time is its
creation time, so Wine's start-up of a program is not counted; a box's time
is when the host saw it. All times are ms since 1601 on the system clock,
the clock that Windows stamps process creation with.

Plain data: nothing here runs Wine, so the reports read saved runs too.
"""

from __future__ import annotations

import json
import time
from dataclasses import dataclass, field
from pathlib import Path

# FILETIME counts from 1601, the host clock from 1970.
EPOCH_1601_MS = 11644473600000.0


def host_now_ms() -> float:
    return time.time() * 1000.0 + EPOCH_1601_MS


@dataclass
class Event:
    time: float
    token: str
    fields: dict = field(default_factory=dict)


CALL_TOKENS = {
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
            token = "os" if fields["src"] == "Ostrel" else CALL_TOKENS[fields["fn"]]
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
    # Why earlier runs were ended and this one made instead (tooling/wine/wedged.py)
    reruns: list[str] = field(default_factory=list)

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


def save_run(run: Run, path: Path) -> Path:
    """Keeps what a run's report is drawn from: its log, times, exit code
    and boxes (load_run reads it back)."""
    boxes = [e.time for e in run.events if e.token == "box"]
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"exit_code": run.exit_code, "issued_ms": run.issued_ms,
                                "ended_ms": run.ended_ms, "boxes": boxes,
                                "box_texts": run.box_texts, "log": run.log}, indent=1),
                    encoding="utf-8")
    return path


def load_run(path: Path) -> Run:
    saved = json.loads(path.read_text(encoding="utf-8"))
    return make_run(saved["exit_code"], saved["issued_ms"], saved["ended_ms"], saved["log"],
                    saved.get("boxes", []), saved.get("box_texts", []))


def make_run(exit_code: int | None, issued_ms: float, ended_ms: float, log: str,
             box_times: list[float] = (), box_texts: list[str] = (),
             wine_errors: str = "") -> Run:
    """A run from its log and the boxes the host saw."""
    events = parse_log(log) + [Event(t, "box") for t in box_times]
    events.sort(key=lambda e: e.time)
    return Run(exit_code, issued_ms, ended_ms, events, list(box_texts), log, wine_errors)
