"""For the tooling's tests: stand-ins for external programs on PATH, a
PATH that lacks one, and whether a process is still there."""

from __future__ import annotations

import contextlib
import os
import signal
import time
from pathlib import Path

from tooling import processes


def fake_program(folder: Path, name: str, script: str) -> Path:
    """A shell script called `name` in `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / name
    program.write_text("#!/bin/sh\n" + script)
    program.chmod(0o755)
    return program


def path_first(folder: Path) -> dict[str, str]:
    """The environment with `folder` searched before the rest of PATH."""
    return dict(os.environ, PATH=f"{folder}:{os.environ['PATH']}")


def path_without(name: str, folder: Path) -> dict[str, str]:
    """The environment with a PATH of every program but `name`, linked
    from the PATH's folders into `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    for directory in reversed(os.environ["PATH"].split(os.pathsep)):
        if os.path.isdir(directory):
            for entry in os.scandir(directory):
                if entry.name != name and not (folder / entry.name).exists():
                    (folder / entry.name).symlink_to(entry.path)
    return dict(os.environ, PATH=str(folder))


def wait_for(path: Path, limit_s: float = 600) -> str:
    """The text of a file some process writes at its own pace."""
    deadline = time.monotonic() + limit_s
    while not path.exists():
        if time.monotonic() > deadline:
            raise TimeoutError(f"{path} was not written within {limit_s:g} s")
        time.sleep(0.05)
    return path.read_text()


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of ours counts as ended.
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0] != "Z"


def waits_with_a_child(pids: Path) -> str:
    """A shell script that starts a child of its own, writes both pids to
    `pids` and waits for ever."""
    return f"sleep 600 & echo $$ $! > {pids}.new; mv {pids}.new {pids}; wait\n"


@contextlib.contextmanager
def ctrl_c_as_in_a_terminal():
    """Children started inside take Ctrl-C as a terminal's foreground
    program does. A shell starts its background jobs with SIGINT ignored,
    which their children inherit and Python keeps; a handler, unlike an
    ignored signal, is reset to the default by exec."""
    held = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, held)


def interrupted(argv: list[str], program: str, folder: Path, sig: int,
                cwd: Path | None = None) -> tuple[int, str, list[int]]:
    """Runs `argv` with `program` on PATH a stand-in that waits, with a
    child of its own; sends `sig` to `argv`'s process once the stand-in
    runs. Its exit code, what it wrote on stderr, and the stand-in's and
    its child's pids."""
    pids = folder / f"{program}.pids"
    fake_program(folder / "bin", program, waits_with_a_child(pids))
    with open(folder / f"{program}.stderr", "w+") as stderr:
        with ctrl_c_as_in_a_terminal():
            tool = processes.start(argv, cwd=cwd, env=path_first(folder / "bin"),
                                   stdout=processes.DEVNULL, stderr=stderr)
        started = [int(pid) for pid in wait_for(pids).split()]
        os.kill(tool.pid, sig)
        code = tool.wait(600)
        stderr.seek(0)
        return code, stderr.read(), started
