"""Tells a Windows program that qemu-user has wedged from one that hangs.

Where this machine runs 32-bit Wine through qemu-user, qemu, as far as the
signs tell, keeps one table of thread-local segments for the whole process,
where Linux keeps one per thread. Once a program has a second thread, its
threads can find each other's thread-local data: Wine's thread block, or the
C library's. The launcher hashes the setup program on a thread of its own;
its 32-bit build, when that thread started with it, was seen with both
threads waiting on the second thread's pipe to Wine's server, with one
spinning and two waiting on locks for minutes, and ending with exit code 29
before it loaded anything. A one-thread stand-in tool under qemu was also
seen waiting for good. No Windows does any of this: a run that shows it says
nothing about the program, and is run again.

The signs, in a run's process group:
- two threads of one process blocked reading the same descriptor. Wine
  gives every thread pipes of its own, so that never happens otherwise;
- a process under qemu still there after QEMU_LIMIT_S. A run's longest
  wait is 2 s and its boxes are read within seconds, so a run of the
  sample disc under qemu takes a small part of that (the e2e suite's
  --durations lists each row's time);
- a program under qemu that ends with an exit code it never gives, and no
  word from Wine of a crash.
"""

from __future__ import annotations

import collections
import os
import time
from pathlib import Path

PROC = Path("/proc")
# The host's number of read(2) in /proc/PID/task/TID/syscall; qemu-user makes
# the host's calls. Only x86-64 hosts are known to need qemu here.
_READ = {"x86_64": 0}.get(os.uname().machine)
QEMU_LIMIT_S = 60.0
# How often check() reads the whole group; it may be asked far more often.
CHECK_EVERY_S = 1.0

SHARED_PIPE = ("qemu-user left two threads of {name} on one thread's Wine state "
               "(both wait on one pipe to Wine's server)")
OVERDUE = "{name} was still running under qemu-user after {seconds:g} s"
FOREIGN_EXIT = "qemu-user ended the launcher with exit code {code}, which it never gives"
# How Wine says that a program crashed: such an end is the program's own.
CRASHED = "wine: Unhandled"


def shared_waits(pid: int, proc: Path = PROC) -> list[int]:
    """The descriptors that two or more threads of `pid` are blocked
    reading; empty where there are none, or the process is gone."""
    readers: collections.Counter[int] = collections.Counter()
    for fields in _calls(pid, proc):
        if _reading(fields):
            readers[int(fields[1], 16)] += 1
    return sorted(fd for fd, count in readers.items() if count > 1)


class Watch:
    """Watches one run's process group (`pgid`) for a process qemu-user
    has wedged; check() at every turn of the caller's loop, as the run
    goes."""

    def __init__(self, pgid: int, proc: Path = PROC, limit_s: float = QEMU_LIMIT_S,
                 clock=time.monotonic):
        self.pgid = pgid
        self.proc = proc
        self.limit_s = limit_s
        self.clock = clock
        self._first_seen: dict[int, float] = {}
        self._checked = float("-inf")  # when the group was last read whole
        self.under_qemu = False  # the group's first process went under qemu

    def _glance(self) -> None:
        """Notes whether the group's first process runs under qemu, at every
        check: a run may end within a second."""
        if not self.under_qemu:
            try:
                argv = (self.proc / str(self.pgid) / "cmdline").read_bytes().split(b"\0")
            except OSError:
                return
            self.under_qemu = os.path.basename(argv[0]).startswith(b"qemu-")

    def foreign_exit(self, code: int | None, gives: tuple[int, ...], wine_said: str) -> str | None:
        """Why an end with `code` (the program `gives` only those) is
        qemu's, or None where it may be the program's own."""
        if not self.under_qemu or code is None or code in gives or CRASHED in wine_said:
            return None
        return FOREIGN_EXIT.format(code=code)

    def check(self) -> str | None:
        """Why the run is wedged, or None (also between two reads of the
        whole group, CHECK_EVERY_S apart)."""
        self._glance()
        now = self.clock()
        if now - self._checked < CHECK_EVERY_S:
            return None
        self._checked = now
        for pid, name, qemu in self._group():
            if shared_waits(pid, self.proc):
                return SHARED_PIPE.format(name=name)
            if qemu and now - self._first_seen.setdefault(pid, now) >= self.limit_s:
                return OVERDUE.format(name=name, seconds=self.limit_s)
        return None

    def _group(self):
        """(pid, name, under qemu) of each process of the group."""
        for entry in self.proc.iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
                argv = (entry / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            name = stat[stat.find("(") + 1:stat.rfind(")")]
            # After the name, which may hold spaces: state, ppid, pgrp.
            if int(stat.rpartition(")")[2].split()[2]) == self.pgid:
                yield int(entry.name), name, os.path.basename(argv[0]).startswith(b"qemu-")


def _calls(pid: int, proc: Path) -> list[list[str]]:
    """Each thread's /proc syscall line, split; [] for a thread gone."""
    try:
        tasks = list((proc / str(pid) / "task").iterdir())
    except OSError:
        return []
    calls = []
    for task in tasks:
        try:
            calls.append((task / "syscall").read_text().split())
        except OSError:
            continue
    return calls


def _reading(fields: list[str]) -> bool:
    return _READ is not None and len(fields) > 1 and fields[0] == str(_READ)
