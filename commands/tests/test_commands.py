"""The one way the tooling runs a command: its output, its failures, and a
time limit that ends the command's whole process group, grandchildren that
started their own process group's members included."""

from __future__ import annotations

import os
import time

import pytest

import commands


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of ours counts as ended.
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] != "Z"


def test_output_and_exit_status():
    result = commands.run(["sh", "-c", "echo out; echo err >&2; exit 3"], timeout=30,
                          check=False)
    assert (result.returncode, result.stdout, result.stderr) == (3, "out\n", "err\n")
    with pytest.raises(commands.CommandFailed, match=r"sh failed \(3\):\nout\nerr"):
        commands.run(["sh", "-c", "echo out; echo err >&2; exit 3"], timeout=30)
    assert commands.run(["cat"], input="fed in", timeout=30).stdout == "fed in"


def test_a_missing_program_is_a_failure_too():
    with pytest.raises(commands.CommandFailed, match="could not be started"):
        commands.run(["no-such-program-here"], timeout=30)


def test_the_time_limit_ends_the_whole_group(tmp_path):
    """A child that outlives its limit takes its own children with it, as
    Wine's loader does the programs and services it started."""
    pids = tmp_path / "pids"
    script = f"sleep 600 & echo $! > {pids}; sh -c 'sleep 600' & echo $! >> {pids}; wait"
    started = time.monotonic()
    with pytest.raises(commands.CommandTimedOut, match=r"sh did not end within 1 s"):
        commands.run(["sh", "-c", script], timeout=1)
    assert time.monotonic() - started < 60
    children = [int(pid) for pid in pids.read_text().split()]
    assert len(children) == 2 and not any(alive(pid) for pid in children)


def test_a_started_process_waits_with_a_limit_too():
    proc = commands.start(["sleep", "600"])
    with pytest.raises(commands.CommandTimedOut):
        proc.wait(timeout=0.5)
    assert not alive(proc.pid)
