"""How long an optical drive takes to serve each read, in the drive's own
time: no sleeping and no file here, so the tests run it on a virtual clock.

A drive has one head and reads whole 2 KiB sectors: reads are served one
after another, in the order they reach it, and a read that comes while the
drive is busy waits for it. The drive keeps the last `buffer` bytes it read
on from where it last sought; a read within them costs nothing, and one that
begins within them and goes on past them reads on without a seek. Else, a
read costs, on top of its wait:
- a spin-up, when nothing was read from the disc for `idle_s`, before the
  first read (a disc put in a while ago), and after `spin_down`;
- a seek;
- its sectors at the drive's rate.
The head stays where it was while the disc stops.
"""

from __future__ import annotations

import threading
from dataclasses import dataclass
from typing import Callable, Hashable

SECTOR = 2048


@dataclass(frozen=True)
class Figures:
    name: str
    rate: float       # bytes a second
    seek_s: float
    spin_up_s: float
    idle_s: float     # how long the disc spins without a read before it stops
    buffer: int       # bytes of its last reads the drive keeps


# 24 x 150 KiB/s, rounded the way drives are sold; a typical full seek; the
# 128 KiB buffer of most drives of that speed. The disc stops after 30 s
# without a read: a spin-up is then paid where a user's run begins after a
# pause (the benchmark stops the disc before each run), and not in the
# middle of a run whenever Wine on a loaded machine leaves a few seconds
# between two reads (seen here: 5 s); the launcher itself reads nothing for
# 3 s at most (the probe's 1 s and 2 s waits).
CD_24X = Figures("24x CD", rate=3.6e6, seek_s=0.100, spin_up_s=1.0, idle_s=30.0,
                 buffer=128 * 1024)

DRIVES = {"cd": CD_24X}


@dataclass(frozen=True)
class Service:
    """One read as the drive served it: when it came, when the drive began
    it and when its last byte was there, and what it paid for."""

    arrived: float
    start: float
    end: float
    spin_up: bool
    seek: bool


class Drive:
    """The drive's state: what its buffer holds (the head is at its end) and
    when it is next free. Safe to call from several threads; `clock` gives
    seconds (time.monotonic on the real drive)."""

    def __init__(self, figures: Figures, clock: Callable[[], float]):
        self.figures = figures
        self._clock = clock
        self._lock = threading.Lock()
        # (file, first sector, sector after the last) of the buffer.
        self._buffer: tuple[Hashable, int, int] | None = None
        self._free_at: float | None = None
        self._stopped = True

    def read(self, file: Hashable, offset: int, size: int) -> Service:
        """Schedules a read of `size` bytes at `offset` of `file` (any key
        that names one file); the caller hands the bytes over at `end`."""
        figures = self.figures
        first, last = offset // SECTOR, -(-(offset + size) // SECTOR)
        with self._lock:
            arrived = self._clock()
            start = arrived if self._free_at is None else max(arrived, self._free_at)
            held = self._buffer if self._buffer and self._buffer[0] == file else None
            if held and held[1] <= first and last <= held[2]:
                return Service(arrived, start, start, False, False)
            seek = not (held and held[1] <= first <= held[2])
            begin = first if seek else held[2]
            spin_up = self._stopped or arrived - self._free_at >= figures.idle_s
            end = (start + spin_up * figures.spin_up_s + seek * figures.seek_s
                   + (last - begin) * SECTOR / figures.rate)
            kept_from = max(first if seek else held[1], last - figures.buffer // SECTOR)
            self._buffer, self._free_at, self._stopped = (file, kept_from, last), end, False
        return Service(arrived, start, end, spin_up, seek)

    def spin_down(self) -> None:
        """The disc stops now: the next read from it spins it up."""
        with self._lock:
            self._stopped = True
