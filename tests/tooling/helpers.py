"""The one module of helpers for the tooling's tests: stand-ins for
external programs on PATH, a PATH that lacks one, whether a process is
still there; the test-signed release that scripts/test-release.sh made in
build/release-test and the disc check run as the disc engineer runs it;
release folders on disk; and what every page test holds a timeline to.
(Fixtures of data stay beside the tests that read them: the sample runs
in tests/tooling/reports/, the program fixtures in tests/programs/.)"""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import time
from pathlib import Path

import pytest

from tooling import processes
from tooling.disc import layout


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


# The test-signed release and the disc check.
WORK = layout.REPO / "build" / "release-test"
RELEASE = WORK / "release"
ISO = RELEASE / layout.IMAGE_NAME
CHECK_LIMIT_S = 300
# The vendor's program that comes signed with the vendor's own key.
VENDOR_SIGNED = "utilities/Kestrin Monitor.exe"


def check(disc_path: Path, *cas: Path, built: Path | None = layout.dist_dir(layout.RELEASE_BUILD),
          plan_matrix: Path | None = None) -> processes.Result:
    """python3 -m tooling disc_check on `disc_path`; its output and exit code."""
    command = [sys.executable, "-B", "-m", "tooling", "disc_check", str(disc_path)]
    command += [f"--ca={ca}" for ca in cas]
    if built:
        command.append(f"--built={built}")
    if plan_matrix:
        command.append(f"--plan-matrix={plan_matrix}")
    return processes.run(command, cwd=layout.REPO, timeout=CHECK_LIMIT_S, check=False)


# Release folders.
def files_below(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def a_release(folder: Path, text: str) -> Path:
    (folder / "signatures").mkdir(parents=True)
    (folder / "SHA256SUMS").write_text(text)
    (folder / "signatures" / "Launcher.exe.p7s").write_text(text * 2)
    return folder


def max_pid_unused() -> int:
    """A process id no process has now."""
    pid = int(Path("/proc/sys/kernel/pid_max").read_text()) - 1
    while Path(f"/proc/{pid}").exists():
        pid -= 1
    return pid


# The page tests' timelines.
def check_drawn(timeline: dict) -> None:
    """Every mark and bar stands where its number puts it on the axis."""
    def at(ms: float) -> float:
        return timeline["plotLeft"] + (ms - timeline["axisStartMs"]) * timeline["pxPerMs"]

    assert timeline["width"] > 0 and timeline["height"] > 0
    for mark in timeline["marks"]:
        assert mark["x"] == pytest.approx(at(mark["ms"]), abs=0.6), mark
        assert mark["height"] > 0, mark
    for wait in timeline["waits"]:
        assert wait["x"] == pytest.approx(at(wait["startMs"]), abs=0.6), wait
        assert wait["width"] == pytest.approx(wait["waitMs"] * timeline["pxPerMs"], abs=0.6)
        assert wait["height"] > 0
        if wait["spanMs"] is not None:
            assert wait["spanWidth"] == pytest.approx(wait["spanMs"] * timeline["pxPerMs"],
                                                      abs=0.6)
    for span in timeline.get("spans", []):
        # Its outline may widen a bar by a pixel.
        assert span["x"] == pytest.approx(at(span["startMs"]), abs=1.1), span
        assert span["width"] == pytest.approx(
            (span["endMs"] - span["startMs"]) * timeline["pxPerMs"], abs=1.1), span
