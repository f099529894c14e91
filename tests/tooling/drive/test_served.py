"""The drive model mounted through FUSE: it serves the folder's bytes
exactly, read-only, every read reaching the model, and is gone after the
block whichever way it ends. Quick figures: these tests time nothing."""

from __future__ import annotations

import contextlib
import mmap
import os
import signal
import sys
import time
from pathlib import Path

import pytest

from tooling import processes
from tooling import drive
from tooling.drive.model import Figures

FAST = Figures("fast", rate=1e9, seek_s=0.0, spin_up_s=0.0, idle_s=5.0, buffer=0)
BIG = 300_000  # more than one of the kernel's requests


@pytest.fixture
def folder(tmp_path: Path) -> Path:
    root = tmp_path / "disc"
    (root / "res" / "deeper").mkdir(parents=True)
    (root / "empty.txt").write_bytes(b"")
    (root / "Launcher.exe").write_bytes(os.urandom(BIG))
    (root / "res" / "Quorvel tool.exe").write_bytes(b"MZ" + os.urandom(5000))
    (root / "res" / "deeper" / "note.txt").write_text("x")
    return root


def tree(root: Path) -> dict[str, bytes | None]:
    """Every file's bytes and every folder (None), by relative path."""
    return {str(path.relative_to(root)): None if path.is_dir() else path.read_bytes()
            for path in sorted(root.rglob("*"))}


def mounted(path: Path) -> bool:
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        return any(line.split()[1] == str(path) for line in mounts)


def test_serves_the_folder_exactly_read_only_and_is_gone_afterwards(folder):
    with drive.served(folder, FAST) as disc:
        assert mounted(disc.path)
        assert tree(disc.path) == tree(folder)
        for attempt in (lambda: (disc.path / "new.txt").write_text("x"),
                        lambda: (disc.path / "Launcher.exe").open("r+b"),
                        lambda: (disc.path / "empty.txt").unlink()):
            with pytest.raises(OSError, match="Read-only file system"):
                attempt()
    assert not mounted(disc.path) and not disc.path.exists()
    assert processes.marked() == []  # the server ended too


def read_twice(path: Path) -> list[bytes]:
    with path.open("rb") as file:
        first = file.read()
        file.seek(0)
        return [first, file.read()]


def map_twice(path: Path) -> list[bytes]:
    with path.open("rb") as file:
        seen = []
        for _ in range(2):
            with mmap.mmap(file.fileno(), 0, flags=mmap.MAP_PRIVATE,
                           prot=mmap.PROT_READ) as mapped:
                seen.append(mapped[:])
        return seen


@pytest.mark.parametrize("read", [read_twice, map_twice], ids=["read", "mapped"])
def test_every_read_reaches_the_drive_not_only_the_first(read, folder):
    """Twice through one handle, and again on the next open: the kernel's
    page cache must serve none of it."""
    with drive.served(folder, FAST) as disc:
        for _ in range(2):
            assert read(disc.path / "Launcher.exe") == [(folder / "Launcher.exe").read_bytes()] * 2
            reads = disc.reads()
            assert sum(r.size for r in reads) == 2 * BIG
            assert {r.path for r in reads} == {"/Launcher.exe"}


@pytest.mark.parametrize("how", ["error", "busy"])
def test_unmounted_however_the_block_ends(how, folder):
    held = None
    with pytest.raises(RuntimeError), drive.served(folder, FAST) as disc:
        if how == "busy":  # fusermount3 -u refuses a mount in use
            held = (disc.path / "Launcher.exe").open("rb")
        raise RuntimeError("the run failed")
    assert not mounted(disc.path)
    assert processes.marked() == []
    if held:
        with pytest.raises(OSError, match="not connected"):  # no stale bytes from a cache
            held.read()
        with contextlib.suppress(OSError):
            held.close()


def test_a_mount_left_by_a_killed_server_is_taken_down_first(folder, tmp_path):
    mountpoint, trace = tmp_path / "d", tmp_path / "trace.tsv"
    mountpoint.mkdir()
    server = processes.start([sys.executable, "-m", "tooling.drive.server", str(folder), str(mountpoint),
                             str(trace), "--rate", "1e9", "--seek", "0", "--spin-up", "0",
                             "--idle", "5", "--buffer", "0"])
    deadline = time.monotonic() + 15
    while not trace.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    os.kill(server.pid, signal.SIGKILL)
    server.wait(10)
    with pytest.raises(OSError, match="not connected"):
        os.listdir(mountpoint)

    with drive.served(folder, FAST, mountpoint) as disc:
        assert tree(disc.path) == tree(folder)
    assert not mounted(mountpoint) and mountpoint.is_dir()


def test_stopped_the_disc_spins_up_at_its_next_read(folder):
    with drive.served(folder, FAST) as disc:
        for _ in range(2):
            read_twice(disc.path / "Launcher.exe")
            spin_ups = [r.spin_up for r in disc.reads()]
            assert spin_ups[0] and not any(spin_ups[1:])
            disc.spin_down()


@pytest.mark.parametrize("problem,said", [
    ("no fusermount3", "needs FUSE"),
    ("server failing", "FUSE server ended"),
])
def test_what_stops_the_mount_is_said(problem, said, folder, monkeypatch):
    if problem == "no fusermount3":
        monkeypatch.setattr(drive, "FUSERMOUNT", "fusermount-absent")
    else:
        monkeypatch.setattr(sys, "executable", "/bin/false")
    with pytest.raises(drive.DriveProblem, match=said), drive.served(folder, FAST):
        pass
    assert processes.marked() == []
