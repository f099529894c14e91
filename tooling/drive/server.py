"""The drive model's FUSE server: a folder served read-only, each read held
back until the drive model (tooling/drive/model.py) says its bytes are there, and
written to a trace. Started by drive.served, which mounts and unmounts it:

    python3 -m tooling.drive.server FOLDER MOUNTPOINT TRACE --rate B/S --seek S --spin-up S --idle S --buffer B

A file TRACE.stop, once there, stops the disc (and is taken away): the next
read spins it up.

Every read reaches the model: the files are opened for direct I/O, so the
kernel keeps none of their bytes in its page cache.
"""

from __future__ import annotations

import argparse
import contextlib
import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

from tooling.drive.model import Drive, Figures

WRITING = os.O_WRONLY | os.O_RDWR | os.O_APPEND | os.O_CREAT | os.O_TRUNC
STAT_FIELDS = ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime",
               "st_ctime", "st_ino")
STATVFS_FIELDS = ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree",
                  "f_favail", "f_namemax")


class DiscFolder(Operations):
    """Files and folders only; the base class refuses every change (EROFS)."""

    def __init__(self, root: str, drive: Drive, trace_path: str):
        self.root = root
        self.drive = drive
        self.trace_path = trace_path
        self.stop_path = trace_path + ".stop"
        self._trace = None
        self._trace_lock = threading.Lock()

    def _real(self, path: str) -> str:
        # The kernel hands over absolute, normalised paths within the mount.
        return os.path.join(self.root, path.lstrip("/"))

    def init(self, path):
        # The trace appears once the mount answers: drive.served waits for it.
        self._trace = open(self.trace_path, "a", buffering=1, encoding="utf-8")

    def getattr(self, path, fh=None):
        st = os.lstat(self._real(path))
        attrs = {key: getattr(st, key) for key in STAT_FIELDS}
        attrs["st_mode"] &= ~0o222  # a pressed disc
        return attrs

    def readdir(self, path, fh):
        return [".", "..", *os.listdir(self._real(path))]

    def open(self, path, flags):
        if flags & WRITING:
            raise FuseOSError(errno.EROFS)
        return os.open(self._real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        data = os.pread(fh, size, offset)
        if os.path.exists(self.stop_path):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.stop_path)
            self.drive.spin_down()
        service = self.drive.read(path, offset, len(data))
        with self._trace_lock:
            self._trace.write(f"{service.arrived:.6f}\t{service.start:.6f}\t{service.end:.6f}\t"
                              f"{int(service.spin_up)}\t{int(service.seek)}\t{offset}\t"
                              f"{len(data)}\t{path}\n")
        time.sleep(max(0.0, service.end - time.monotonic()))
        return data

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self._real(path))
        return {key: getattr(st, key) for key in STATVFS_FIELDS}


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling.drive.server")
    parser.add_argument("folder")
    parser.add_argument("mountpoint")
    parser.add_argument("trace")
    for option in ("--rate", "--seek", "--spin-up", "--idle"):
        parser.add_argument(option, type=float, required=True)
    parser.add_argument("--buffer", type=int, required=True)
    args = parser.parse_args()
    figures = Figures("served", args.rate, args.seek, args.spin_up, args.idle, args.buffer)
    operations = DiscFolder(os.path.abspath(args.folder), Drive(figures, time.monotonic),
                            args.trace)
    # Ends when unmounted, or on SIGTERM (libfuse unmounts then).
    FUSE(operations, args.mountpoint, foreground=True, ro=True, direct_io=True,
         fsname="drive-model", subtype="drive-model")
    return 0


if __name__ == "__main__":
    sys.exit(main())
