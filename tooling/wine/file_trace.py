"""The launcher's holds of the disc's listed files, read from Wine's own
trace of its run. The launcher writes and logs nothing; Wine's `file`
channel traces every CreateFileW (the name, the access and sharing asked
for, then the handle it returned), every NtCreateFile (the name, the folder
handle it is relative to, access and sharing, but not the handle it
returned), every NtQueryInformationFile and every ReadFile, and `loaddll`
every library loaded, each line stamped with Wine's tick count, the process
and the thread.

The launcher opens the volume's root with CreateFileW, then each folder on
a listed file's path and the file itself with NtCreateFile relative to the
folder held above it, and asks each what it is: a relative open's handle is
the one its thread next queries, and its path the folder handle's path and
its name. A hold is an open of a listed file for reading that lets others
only read; its hash is the ReadFiles on its handle, on whichever thread
makes them, until an open returns that handle again: Wine 8 traces no
CloseHandle, so when a hold ended shows only in what the launcher did with
the file.

Each hold becomes one line of the run's event log beside the stand-ins'
(tests/doubles/stand-in/EventLog.h), `src=trace ev=held`, and each library loaded from
the disc one `src=trace ev=loaded`, so a saved run keeps them:

    t=HELD  pid=P  src=trace  ev=held  name=Kestrin_64.exe  path=D:\\Kestrin_64.exe
    tid=T  hash_start=T1  hash_end=T2  reads=N  hash_tids=T,U

Times are ms since 1601 on the system clock, as the log's (`-` for a hold
never read); pids and tids are Windows', in decimal. The hash ends with the
read that found the end of the file.

Plain data: nothing here runs Wine.
"""

from __future__ import annotations

import re
import time
from dataclasses import dataclass, field

from tooling.disc import file_list
from tooling.wine import events

# What Wine must trace: only the trace class of two channels, each line with
# its time and process (the thread id is always there). Wine's errors and
# fixmes stay off, as without a trace.
WINEDEBUG = "-all,+timestamp,+pid,trace+file,trace+loaddll"
# Wine stamps lines with its tick count: ms of CLOCK_MONOTONIC_RAW, 32 bits.
TICK_WRAP_MS = 1 << 32
# What an NtCreateFile's access and sharing words hold (winnt.h).
GENERIC_READ = 0x80000000
FILE_READ_DATA = 0x0001
# Generic write, data, appending, extended attributes, attributes, deleting.
WRITING = 0x40000000 | 0x0002 | 0x0004 | 0x0010 | 0x0100 | 0x00010000
FILE_SHARE_READ = 0x1

_LINE = re.compile(r"^\s*(?P<ticks>\d+)\.(?P<ms>\d{3}):(?P<pid>[0-9a-f]+):(?P<tid>[0-9a-f]+):"
                   r"(?P<cls>trace|warn|err|fixme):(?P<channel>\w+):(?P<fn>\S+) ?(?P<rest>.*)$")
_NAME = re.compile(r'^L"(?P<name>(?:[^"\\]|\\.)*)"')


@dataclass
class Line:
    ms: float     # on the caller's clock
    pid: int
    tid: int
    channel: str
    function: str
    rest: str


@dataclass
class Hold:
    path: str
    pid: int
    tid: int
    held_ms: float
    reads: list[tuple[float, int]] = field(default_factory=list)  # (ms, tid)

    @property
    def name(self) -> str:
        return listed_name(self.path) or self.path


def listed_name(path: str) -> str | None:
    """The listed file `path` names (as the file list names it), else None."""
    lowered = path.lower()
    for name in file_list.LISTED:
        if lowered.endswith("\\" + name.lower()):
            return name
    return None


def _unescape(text: str) -> str:
    return re.sub(r"\\(.)", r"\1", text)


def split(output: str) -> tuple[list[str], str]:
    """Wine's output of a traced run: its trace lines, and the rest, as it
    would have been without a trace (a line Wine itself printed keeps only
    its text)."""
    trace, rest = [], []
    for line in output.splitlines():
        if (found := _LINE.match(line)) and found["cls"] == "trace":
            trace.append(line)
        elif found:
            rest.append(f"{found['cls']}:{found['channel']}:{found['fn']} {found['rest']}")
        else:
            rest.append(line)
    return trace, "".join(line + "\n" for line in rest)


@dataclass(frozen=True)
class TickClock:
    """Wine's tick count against the log's clock, taken once near the run."""
    offset_ms: float  # add to an unwrapped tick count for ms since 1601
    ticks_ms: float   # the unwrapped tick count then

    @classmethod
    def now(cls) -> "TickClock":
        ticks = time.clock_gettime(time.CLOCK_MONOTONIC_RAW) * 1000.0
        return cls(events.host_now_ms() - ticks, ticks)

    def parse(self, lines: list[str]) -> list[Line]:
        """Trace lines with their times on the log's clock."""
        parsed = []
        for text in lines:
            found = _LINE.match(text)
            if not found:
                continue
            ticks = int(found["ticks"]) * 1000 + int(found["ms"])
            # A count that wrapped is read as the one nearest the clock's.
            ticks += round((self.ticks_ms - ticks) / TICK_WRAP_MS) * TICK_WRAP_MS
            parsed.append(Line(self.offset_ms + ticks, int(found["pid"], 16),
                               int(found["tid"], 16), found["channel"], found["fn"],
                               found["rest"]))
        return parsed


def _handle(text: str) -> int | None:
    try:
        return int(text.split(None, 1)[0], 16)
    except (ValueError, IndexError):
        return None


def _fields(text: str) -> dict[str, str]:
    """An NtCreateFile line's `key=value` fields, its name unescaped."""
    found = dict(re.findall(r'(\w+)=(L"(?:[^"\\]|\\.)*"|\S+)', text))
    if found.get("name", "").startswith('L"'):
        found["name"] = _unescape(found["name"][2:-1])
    return found


def _hex(text: str | None) -> int | None:
    try:
        return int(text, 16)
    except (TypeError, ValueError):
        return None


def _reads_only(access: int, sharing: int) -> bool:
    """An NtCreateFile's access and sharing are a hold's: reading, and
    letting others only read."""
    return (bool(access & (GENERIC_READ | FILE_READ_DATA)) and not access & WRITING
            and sharing == FILE_SHARE_READ)


@dataclass
class _Open:
    """An open traced on one thread whose handle is not known yet."""
    ms: float
    path: str
    holds: bool
    by_root: bool = False  # NtCreateFile's, relative to a folder's handle


class _Holds:
    """What the trace has shown so far: opens awaiting their handle, each
    process's handles' paths, and the holds made."""

    def __init__(self) -> None:
        self.asked: dict[tuple[int, int], _Open] = {}       # (pid, tid) -> its open
        self.paths: dict[tuple[int, int], str] = {}         # (pid, handle) -> path opened
        self.open_holds: dict[tuple[int, int], Hold] = {}   # (pid, handle) -> hold
        self.found: list[Hold] = []

    def returned(self, line: Line, handle: int | None) -> None:
        """The handle an open on `line`'s thread returned (None: it failed)."""
        opened = self.asked.pop((line.pid, line.tid), None)
        if handle in (None, 0, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF):
            return
        # Wine traces no CloseHandle: a handle returned again was closed.
        self.open_holds.pop((line.pid, handle), None)
        self.paths.pop((line.pid, handle), None)
        if opened:
            self.paths[(line.pid, handle)] = opened.path
            if opened.holds:
                hold = Hold(opened.path, line.pid, line.tid, opened.ms)
                self.open_holds[(line.pid, handle)] = hold
                self.found.append(hold)

    def relative(self, line: Line) -> None:
        """An NtCreateFile: one by name relative to a held folder is how the
        launcher holds each entry of a listed path (its handle untraced;
        the thread's next query of a file names it). One by full name is a
        CreateFileW's, which that function's own lines tell."""
        fields = _fields(line.rest)
        root = _hex(fields.get("root"))
        if not root:
            return
        # A relative open that failed is never asked about.
        self.asked.pop((line.pid, line.tid), None)
        parent = self.paths.get((line.pid, root))
        if parent is None or "name" not in fields:
            return
        path = parent.rstrip("\\") + "\\" + fields["name"]
        holds = bool(listed_name(path)) and _reads_only(_hex(fields.get("access")) or 0,
                                                        _hex(fields.get("sharing")) or 0)
        self.asked[(line.pid, line.tid)] = _Open(line.ms, path, holds, by_root=True)


def holds(lines: list[Line]) -> tuple[list[Hold], list[tuple[float, int, str]]]:
    """The holds of listed files, in the order they were made, and every
    library loaded from a listed path: (ms, pid, path)."""
    seen = _Holds()
    loads = []
    for line in lines:
        thread = (line.pid, line.tid)
        if line.function == "CreateFileW":
            if line.rest.startswith("returning "):
                seen.returned(line, _handle(line.rest[len("returning "):]))
                continue
            seen.asked.pop(thread, None)
            name = _NAME.match(line.rest)
            if not name:
                continue
            path = _unescape(name["name"])
            words = line.rest[name.end():].split()
            # A hold reads and lets others read only.
            holds = (bool(listed_name(path))
                     and "GENERIC_READ" in words and "GENERIC_WRITE" not in words
                     and "FILE_SHARE_READ" in words and "FILE_SHARE_WRITE" not in words
                     and "FILE_SHARE_DELETE" not in words)
            seen.asked[thread] = _Open(line.ms, path, holds)
        elif line.function == "NtCreateFile":
            seen.relative(line)
        elif line.function == "NtQueryInformationFile":
            # CreateFileW traces its own handle; a relative open's is the
            # one its thread next asks about.
            if thread in seen.asked and seen.asked[thread].by_root:
                seen.returned(line, _handle(line.rest.strip("(").replace(",", " ")))
        elif line.function == "ReadFile":
            hold = seen.open_holds.get((line.pid, _handle(line.rest)))
            if hold:
                hold.reads.append((line.ms, line.tid))
        elif line.channel == "loaddll" and (name := re.search(r'Loaded L"((?:[^"\\]|\\.)*)"',
                                                             line.rest)):
            path = _unescape(name[1])
            if listed_name(path):
                loads.append((line.ms, line.pid, path))
    return seen.found, loads


def _ms(value: float | None) -> str:
    return "-" if value is None else f"{value:.3f}"


def log_lines(found: list[Hold], loads: list[tuple[float, int, str]]) -> str:
    """The holds and loads as lines of the run's event log."""
    lines = []
    for hold in found:
        reads = [ms for ms, _ in hold.reads]
        tids = ",".join(str(t) for t in dict.fromkeys(tid for _, tid in hold.reads)) or "-"
        lines.append("\t".join([
            f"t={hold.held_ms:.3f}", f"pid={hold.pid}", "src=trace", "ev=held",
            f"name={hold.name}", f"path={hold.path}", f"tid={hold.tid}",
            f"hash_start={_ms(min(reads) if reads else None)}",
            f"hash_end={_ms(max(reads) if reads else None)}", f"reads={len(reads)}",
            f"hash_tids={tids}"]))
    for ms, pid, path in loads:
        lines.append("\t".join([f"t={ms:.3f}", f"pid={pid}", "src=trace", "ev=loaded",
                                f"name={listed_name(path)}", f"path={path}"]))
    return "".join(line + "\n" for line in lines)
