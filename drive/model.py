"""How long an optical drive takes to serve each read, in the drive's own
time: no sleeping and no file here, so the tests run it on a virtual clock.

A drive has one head: reads are served one after another, in the order they
reach it, and a read that comes while the drive is busy waits for it. Each
read costs, on top of that wait:
- a spin-up, when nothing was read for `idle_s` (and before the first read:
  a disc that was put in a while ago);
- a seek, unless it starts where the read before it ended, in the same file;
- its bytes at the drive's rate.
The head stays where it was while the disc spins down.
"""

from __future__ import annotations

import threading
from dataclasses import dataclass
from typing import Callable, Hashable


@dataclass(frozen=True)
class Figures:
    name: str
    rate: float       # bytes a second
    seek_s: float
    spin_up_s: float
    idle_s: float     # how long the drive spins without a read before it stops


# 24 x 150 KiB/s, rounded the way drives are sold; a typical full seek. The
# drive stops after 5 s without a read: longer than anything the launcher
# waits through without reading (the probe's 1 s and 2 s waits, 3 s in a
# row), so a spin-up falls only at a run's start, after a pause, never
# inside the launcher's own waits because of where this number lies; and
# short enough that a benchmark can wait it out before every run, so that
# every run starts alike.
CD_24X = Figures("24x CD", rate=3.6e6, seek_s=0.100, spin_up_s=1.0, idle_s=5.0)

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
    """The drive's state: where its head is and when it is next free. Safe
    to call from several threads; `clock` gives seconds (time.monotonic on
    the real drive)."""

    def __init__(self, figures: Figures, clock: Callable[[], float]):
        self.figures = figures
        self._clock = clock
        self._lock = threading.Lock()
        self._head: tuple[Hashable, int] | None = None
        self._free_at: float | None = None

    def read(self, file: Hashable, offset: int, size: int) -> Service:
        """Schedules a read of `size` bytes at `offset` of `file` (any key
        that names one file); the caller hands the bytes over at `end`."""
        figures = self.figures
        with self._lock:
            arrived = self._clock()
            start = arrived if self._free_at is None else max(arrived, self._free_at)
            spin_up = self._free_at is None or arrived - self._free_at >= figures.idle_s
            seek = self._head != (file, offset)
            end = (start + spin_up * figures.spin_up_s + seek * figures.seek_s
                   + size / figures.rate)
            self._head, self._free_at = (file, offset + size), end
        return Service(arrived, start, end, spin_up, seek)

    def idle_at(self) -> float | None:
        """When the drive will have stopped, going by the reads so far
        (None: never read, so stopped already)."""
        with self._lock:
            return None if self._free_at is None else self._free_at + self.figures.idle_s
