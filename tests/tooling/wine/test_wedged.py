"""Telling a run that qemu-user wedged from one that merely waits, on a
/proc of our own making and a clock of our own."""

import os
from pathlib import Path

import pytest

from tooling.wine import wedged

READING = {"x86_64": "0"}.get(os.uname().machine)
pytestmark = pytest.mark.skipif(READING is None, reason="no read(2) number known for this host")

QEMU = b"/usr/bin/qemu-i386-static\0/usr/lib/wine/wine-preloader\0/usr/lib/wine/wine\0D:\\x.exe\0"
NATIVE = b"/usr/lib/wine/wine64\0D:\\x.exe\0"
FUTEX = "202 0x7f2436067208 0x0 0x0 0x0 0x0 0x0 0x7ffc 0x7f00"


def read(fd: int) -> str:
    return f"{READING} 0x{fd:x} 0x54cfc00 0x8 0x0 0x0 0x0 0x7ffc 0x7f00"


def make_proc(root: Path, pid: int, pgrp: int, threads: list[str],
              cmdline: bytes = QEMU) -> None:
    folder = root / str(pid)
    (folder / "task").mkdir(parents=True, exist_ok=True)
    (folder / "stat").write_text(f"{pid} (Launcher.exe x) S 1 {pgrp} {pgrp} 0 -1 0\n")
    (folder / "cmdline").write_bytes(cmdline)
    for tid, syscall in enumerate(threads, start=pid):
        (folder / "task" / str(tid)).mkdir(exist_ok=True)
        (folder / "task" / str(tid) / "syscall").write_text(syscall + "\n")


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


@pytest.mark.parametrize("threads,shared", [
    ([read(15), FUTEX, read(15)], [15]),         # two threads on one Wine pipe
    ([read(6), FUTEX, read(15)], []),            # each on its own
    ([read(6)], []),
    ([read(15), "running", "-1 0x7ffc 0x7f00"], []),  # busy or not in a call
], ids=["one-pipe-two-threads", "own-pipes", "one-thread", "running"])
def test_only_two_threads_on_one_pipe_are_wedged_at_once(tmp_path, threads, shared):
    make_proc(tmp_path, 300, 300, threads)
    assert wedged.shared_waits(300, tmp_path) == shared
    found = wedged.Watch(300, tmp_path, clock=Clock()).check()
    assert (found is not None) == bool(shared)
    if shared:
        assert "two threads of Launcher.exe x" in found


@pytest.mark.parametrize("cmdline,seconds,overdue", [
    (QEMU, 60, True),
    (QEMU, 50, False),
    (NATIVE, 120, False),   # a native program that waits is the program's own
], ids=["qemu-past-the-limit", "qemu-within-it", "native"])
def test_a_process_under_qemu_past_the_limit_is_wedged(tmp_path, cmdline, seconds, overdue):
    clock = Clock()
    watch = wedged.Watch(300, tmp_path, limit_s=60.0, clock=clock)
    make_proc(tmp_path, 300, 300, [read(6), FUTEX], cmdline=cmdline)
    assert watch.check() is None
    clock.now += seconds
    found = watch.check()
    assert (found is not None) == overdue
    if overdue:
        assert found == "Launcher.exe x was still running under qemu-user after 60 s"


def test_processes_of_other_groups_and_ones_gone_are_not_the_runs(tmp_path):
    make_proc(tmp_path, 400, 399, [read(15), read(15)])
    (tmp_path / "self").mkdir()
    assert wedged.Watch(300, tmp_path, clock=Clock()).check() is None
    assert wedged.shared_waits(301, tmp_path) == []


@pytest.mark.parametrize("cmdline,code,said,qemus", [
    (QEMU, 29, "", True),                                   # seen: before anything loaded
    (QEMU, 1, "", False),                                   # the launcher's own fatal end
    (QEMU, 0xC0000005, "wine: Unhandled page fault on read access\n", False),  # our crash
    (QEMU, None, "", False),                                # the time limit says so itself
    (NATIVE, 29, "", False),
], ids=["qemu-odd-code", "qemu-fatal", "qemu-crash", "qemu-time-limit", "native-odd-code"])
def test_an_exit_code_the_launcher_never_gives_is_qemus_only_under_qemu(tmp_path, cmdline, code,
                                                                       said, qemus):
    make_proc(tmp_path, 300, 300, [read(6)], cmdline=cmdline)
    watch = wedged.Watch(300, tmp_path, clock=Clock())
    watch.check()
    found = watch.foreign_exit(code, (0, 1), said)
    assert (found is not None) == qemus
