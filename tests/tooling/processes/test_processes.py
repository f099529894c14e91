"""The one way the tooling runs a command: its output, its failures, and a
time limit that ends the command's whole process group, grandchildren that
started their own process group's members included."""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import time
from pathlib import Path

import pytest

from tooling import processes
from tests.tooling.helpers import alive, wait_for, waits_with_a_child

REPO = Path(processes.__file__).resolve().parents[2]


def test_output_and_exit_status():
    result = processes.run(["sh", "-c", "echo out; echo err >&2; exit 3"], timeout=30,
                           check=False)
    assert (result.returncode, result.stdout, result.stderr) == (3, "out\n", "err\n")
    with pytest.raises(processes.CommandFailed, match=r"sh failed \(3\):\nout\nerr"):
        processes.run(["sh", "-c", "echo out; echo err >&2; exit 3"], timeout=30)
    assert processes.run(["cat"], input="fed in", timeout=30).stdout == "fed in"


def test_a_missing_program_is_a_failure_too():
    with pytest.raises(processes.CommandFailed, match="could not be started"):
        processes.run(["no-such-program-here"], timeout=30)


def test_the_time_limit_ends_the_whole_group(tmp_path):
    """A child that outlives its limit takes its own children with it, as
    Wine's loader does the programs and services it started."""
    pids = tmp_path / "pids"
    script = f"sleep 600 & echo $! > {pids}; sh -c 'sleep 600' & echo $! >> {pids}; wait"
    started = time.monotonic()
    with pytest.raises(processes.CommandTimedOut, match=r"sh did not end within 1 s"):
        processes.run(["sh", "-c", script], timeout=1)
    assert time.monotonic() - started < 60
    children = [int(pid) for pid in pids.read_text().split()]
    assert len(children) == 2 and not any(alive(pid) for pid in children)


def test_a_started_process_waits_with_a_limit_too():
    proc = processes.start(["sleep", "600"])
    with pytest.raises(processes.CommandTimedOut):
        proc.wait(timeout=0.5)
    assert not alive(proc.pid)


class Fault(Exception):
    pass


def started_with_a_grandchild(tmp_path) -> tuple[processes.Process, list[int]]:
    """A command whose own child is in its group; both pids once they run."""
    pids = tmp_path / "pids"
    proc = processes.start(["sh", "-c", waits_with_a_child(pids)])
    return proc, [int(pid) for pid in wait_for(pids).split()]


@pytest.mark.parametrize("raised", [KeyboardInterrupt, SystemExit, Fault],
                         ids=["ctrl-c", "exit", "a-fault-of-ours"])
def test_any_way_out_of_a_wait_ends_the_whole_group(raised, tmp_path):
    """What interrupts the wait (here a signal's handler raising it, as
    Python does for Ctrl-C) passes on, with the command's group gone."""
    proc, pids = started_with_a_grandchild(tmp_path)

    def interrupt(signum, frame):
        raise raised()

    previous = signal.signal(signal.SIGALRM, interrupt)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(raised):
            proc.wait(timeout=600)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert not any(alive(pid) for pid in pids)


# A program that starts a command the way a tool does (through processes,
# which marks it), writes the command's pid, then waits: the test kills it.
STARTER = ("import sys, time\nfrom tooling import processes\n"
           "proc = processes.start(['sh', '-c', 'sleep 600 & wait'])\n"
           "open(sys.argv[1] + '.new', 'w').write(str(proc.pid))\n"
           "import os; os.rename(sys.argv[1] + '.new', sys.argv[1])\n"
           "time.sleep(600)\n")


def a_starter(tmp_path, name: str) -> tuple[processes.Process, list[int]]:
    """A Python program that started a command with a child of its own;
    the program and the command's processes, found by its mark."""
    started = tmp_path / name
    starter = processes.start([sys.executable, "-c", STARTER, str(started)], cwd=REPO)
    wait_for(started)
    # The command's sh may not have started its sleep yet on a busy machine.
    deadline = time.monotonic() + 60
    while True:
        left = processes.marked(processes.mark(starter.pid))
        if len(left) >= 2 or time.monotonic() > deadline:
            return starter, left
        time.sleep(0.05)


@pytest.mark.leftovers
@pytest.mark.parametrize("killed", [True, False], ids=["starter-killed", "starter-at-work"])
def test_what_a_killed_program_left_is_found_by_its_mark_and_ended(killed, tmp_path):
    """Leftovers are found by the mark in their environment, never by name:
    those of a program SIGKILL ended go, those of one still at work stay."""
    starter, left = a_starter(tmp_path, "started")
    assert len(left) == 2, "the command and its child, both marked"
    try:
        if killed:
            os.kill(starter.pid, signal.SIGKILL)
            while alive(starter.pid):  # a zombie counts as ended
                time.sleep(0.05)
        ended = processes.end_leftovers()
        assert [alive(pid) for pid in left] == [not killed] * 2
        assert sorted(ended) == (["sh", "sleep"] if killed else [])
    finally:
        starter.end()
        for pid in left:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)


def test_a_command_started_and_not_waited_for_is_ended_on_the_way_out(tmp_path):
    """A signal between a start and its wait leaves the command with no
    one to end it but end_all; a server a command left is marked and ends
    with end_marked."""
    proc, pids = started_with_a_grandchild(tmp_path)
    server = processes.run(["sh", "-c", "setsid sleep 600 > /dev/null 2>&1 & echo $!"],
                           timeout=30).stdout.strip()
    processes.end_all()
    assert not any(alive(pid) for pid in pids)
    assert alive(int(server))
    assert processes.end_marked() == ["sleep"]
    assert not alive(int(server))
