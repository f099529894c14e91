"""A folder that one program at a time may use (a release's work folder,
the Wine prefixes): an fcntl lock on a file in it, held while the block
runs. A program that finds it in use says so in one line and waits; the
kernel lets go of the lock when its holder ends, killed or not.

    with locks.held(work / ".lock", f"the work folder {work}", say=print):
        ...
"""

from __future__ import annotations

import contextlib
import fcntl
import os
from pathlib import Path
from typing import Callable, Iterator


@contextlib.contextmanager
def held(lock: Path, what: str, say: Callable[[str], None] = print) -> Iterator[None]:
    """Holds `lock` (a file, made if missing) for the block; `what` names
    the thing it guards in the line said while waiting."""
    lock.parent.mkdir(parents=True, exist_ok=True)
    fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            holder = os.pread(fd, 32, 0).decode(errors="replace").strip()
            say(f"Waiting for {what}, which another program (pid {holder or '?'}) is using...")
            fcntl.flock(fd, fcntl.LOCK_EX)
        os.ftruncate(fd, 0)
        os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
        yield
    finally:
        os.close(fd)  # lets go of the lock
