"""A model of an optical drive: a folder served read-only through FUSE at a
drive's rate, with a seek cost and a spin-up after idle (tooling/drive/model.py says
how each read is timed). The kernel caches none of its bytes, so every read
of every program pays the drive's time, not only the first.

    with drive.served(disc_folder, drive.CD_24X) as cd:   # mounted and answering
        prefix.map_drive("d", cd.path, "cdrom")           # Wine's D: reads the model
        ...
        cd.spin_down()             # the next read pays a spin-up, as after a pause
        print(drive.summary(cd.reads()))
    # unmounted (fusermount3 -u), its server ended, on any way out

The server runs as its own process (python3 -m tooling.drive.server) through
`commands`, so its whole process group ends with the run.
"""

from __future__ import annotations

import contextlib
import errno
import os
import shutil
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Iterator

from tooling import processes
from tooling import errors
from tooling.drive.model import CD_24X, DRIVES, Figures

__all__ = ["CD_24X", "DRIVES", "Figures", "Mount", "Read", "served", "summary"]

# The server answers within a second here; the limits only stop one that hangs.
READY_LIMIT_S = 15.0
UNMOUNT_LIMIT_S = 10.0
# A mount still in use (a program's current folder, Wine's server) is tried
# again this often before it is detached lazily.
BUSY_TRIES = 20
FUSERMOUNT = "fusermount3"
PACKAGE_ROOT = Path(__file__).resolve().parents[2]


class DriveProblem(errors.EnvironmentProblem):
    """FUSE is missing here or refused the mount; says why."""


@dataclass(frozen=True)
class Read:
    """One read as the trace has it (times: time.monotonic seconds)."""

    arrived: float
    start: float
    end: float
    spin_up: bool
    seek: bool
    offset: int
    size: int
    path: str


def summary(reads: list[Read]) -> str:
    """What a stretch of reads cost, in one line."""
    if not reads:
        return "no reads"
    busy = sum(r.end - r.start for r in reads)
    return (f"{sum(r.size for r in reads) / 2**20:.1f} MiB in {len(reads)} reads, "
            f"{sum(r.seek for r in reads)} seeks, {sum(r.spin_up for r in reads)} spin-ups, "
            f"drive busy {busy:.1f} s")


class Mount:
    """A served folder: `path` is where programs read it (Wine's D:)."""

    def __init__(self, path: Path, figures: Figures, trace: Path):
        self.path = path
        self.figures = figures
        self._trace = trace
        self._seen = 0

    def reads(self, *, new: bool = True) -> list[Read]:
        """The reads the drive served: those since the last call (`new`), or
        all of them."""
        with self._trace.open(encoding="utf-8") as trace:
            lines = trace.read().splitlines()
        found = [_parse(line) for line in lines if line.count("\t") == 7]
        if not new:
            return found
        found, self._seen = found[self._seen:], len(found)
        return found

    def spin_down(self) -> None:
        """The disc stops: the next read spins it up, as after a pause."""
        Path(f"{self._trace}.stop").touch()


def _parse(line: str) -> Read:
    arrived, start, end, spin_up, seek, offset, size, path = line.split("\t")
    return Read(float(arrived), float(start), float(end), spin_up == "1", seek == "1",
                int(offset), int(size), path)


def _unmount(mountpoint: Path, lazy: bool = False) -> processes.Result:
    return processes.run([FUSERMOUNT, "-u", *(["-z"] if lazy else []), str(mountpoint)],
                         timeout=UNMOUNT_LIMIT_S, check=False)


def _mounted(mountpoint: Path) -> bool:
    """Whether something is mounted there, a mount whose server is gone
    (which answers nothing, not even a stat) included."""
    where = os.path.realpath(mountpoint).replace(" ", "\\040")
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        return any(line.split()[1] == where for line in mounts)


@contextlib.contextmanager
def served(folder: Path, figures: Figures = CD_24X,
           mountpoint: Path | None = None) -> Iterator[Mount]:
    """`folder` served read-only at `mountpoint` (by default a new folder
    in /tmp) as a drive of `figures`, mounted and answering until the block
    ends. A mount that a killed earlier run left there is taken down first."""
    if shutil.which(FUSERMOUNT) is None or not os.path.exists("/dev/fuse"):
        raise DriveProblem("the drive model needs FUSE: /dev/fuse and fusermount3 "
                           "(scripts/install-deps.sh installs fuse3 and python3-fusepy)")
    folder = Path(folder).resolve()
    made = mountpoint is None
    mountpoint = Path(tempfile.mkdtemp(prefix="drive-")) if made else Path(mountpoint)
    if not made:
        if _mounted(mountpoint):
            _unmount(mountpoint, lazy=True)
        mountpoint.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="drive-trace-"))
    trace, output = work / "reads.tsv", work / "server.log"
    try:
        with output.open("wb") as log:
            server = processes.start([sys.executable, "-B", "-m", "tooling.drive.server", str(folder),
                                     str(mountpoint), str(trace), "--rate", repr(figures.rate),
                                     "--seek", repr(figures.seek_s),
                                     "--spin-up", repr(figures.spin_up_s),
                                     "--idle", repr(figures.idle_s),
                                     "--buffer", str(figures.buffer)],
                                    cwd=PACKAGE_ROOT, stdout=log, stderr=processes.STDOUT)
        try:
            _wait_ready(server, mountpoint, trace, output)
            yield Mount(mountpoint, figures, trace)
        finally:
            with processes.signals_held():
                _take_down(server, mountpoint)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if made:
            with contextlib.suppress(OSError):
                mountpoint.rmdir()


def _wait_ready(server: processes.Process, mountpoint: Path, trace: Path, output: Path) -> None:
    deadline = time.monotonic() + READY_LIMIT_S
    while not (trace.exists() and _mounted(mountpoint)):
        if server.poll() is not None:
            raise DriveProblem(f"the drive model's FUSE server ended ({server.returncode}): "
                               + output.read_text(errors="replace").strip()[-1000:])
        if time.monotonic() > deadline:
            raise DriveProblem(f"the drive model did not answer at {mountpoint} within "
                               f"{READY_LIMIT_S:g} s")
        time.sleep(0.02)


def _take_down(server: processes.Process, mountpoint: Path) -> None:
    """fusermount3 -u, tried again while the mount is busy; the server ends
    once it is unmounted. A mount still busy then is detached lazily and its
    server ended: nothing may read from it after the block."""
    for _ in range(BUSY_TRIES):
        if not _mounted(mountpoint) or _unmount(mountpoint).returncode == 0:
            with contextlib.suppress(processes.CommandTimedOut):
                server.wait(UNMOUNT_LIMIT_S)  # ends its group at the limit
            return
        time.sleep(0.1)
    _unmount(mountpoint, lazy=True)
    server.end()
