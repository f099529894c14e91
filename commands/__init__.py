"""Every external command the tooling runs goes through here, with a time
limit. A command runs in a session of its own, so when its limit is hit the
whole process group ends with it: Wine's loader, the programs it started and
the services they brought up, not only the direct child (which is all that
subprocess's own timeout ends). The terminal's Ctrl-C reaches only us, not
that session: any exception that leaves `run` or `wait` (KeyboardInterrupt,
SIGTERM made an exception by failures.install_sigterm, a fault of ours)
ends the group too before it goes on.

    result = commands.run(["xorriso", ...], timeout=120)      # raises CommandFailed on exit != 0
    result = commands.run(argv, timeout=60, check=False)      # .returncode, .output
    proc = commands.start(argv, stdout=file)                  # a Process to poll and wait for
    proc.wait(timeout=30)                                     # ends the group on time-out

A command that outlives its limit raises CommandTimedOut once its group is
gone. A program that isn't there raises CommandFailed too, so callers handle
one kind of error.
"""

from __future__ import annotations

import os
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import IO, Sequence

# How long a group may take to end after SIGTERM before it gets SIGKILL.
GRACE_S = 2.0

DEVNULL = subprocess.DEVNULL
STDOUT = subprocess.STDOUT


class CommandFailed(Exception):
    """A command could not be started or exited with a status other than 0."""

    def __init__(self, argv: Sequence[str], returncode: int | None, output: str):
        self.argv = list(argv)
        self.returncode = returncode
        self.output = output
        what = "could not be started" if returncode is None else f"failed ({returncode})"
        super().__init__(f"{os.path.basename(self.argv[0])} {what}"
                         + (f":\n{output.strip()}" if output.strip() else ""))


class CommandTimedOut(CommandFailed):
    """A command was still running at its time limit; its process group was ended."""

    def __init__(self, argv: Sequence[str], timeout: float, output: str):
        super().__init__(argv, None, output)
        self.timeout = timeout
        self.args = (f"{os.path.basename(self.argv[0])} did not end within {timeout:g} s"
                     + (f":\n{output.strip()[-2000:]}" if output.strip() else ""),)


@dataclass
class Result:
    argv: list[str]
    returncode: int
    stdout: str
    stderr: str

    @property
    def output(self) -> str:
        return self.stdout + self.stderr


def _end_group(popen: subprocess.Popen) -> None:
    """SIGTERM to the group, SIGKILL to whatever is left after a grace time.
    A second Ctrl-C waits until the group is gone: it would leave it running."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
    try:
        _signal_group(popen)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def _signal_group(popen: subprocess.Popen) -> None:
    for sig, pause in ((signal.SIGTERM, GRACE_S), (signal.SIGKILL, 0.0)):
        try:
            os.killpg(popen.pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + pause
        while time.monotonic() < deadline:
            popen.poll()  # reaps the leader, which would keep the group alive as a zombie
            try:
                os.killpg(popen.pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.02)


class Process:
    """A started command, the leader of its own process group."""

    def __init__(self, argv: Sequence[str], popen: subprocess.Popen):
        self.argv = list(argv)
        self._popen = popen
        self.pid = popen.pid

    @property
    def returncode(self) -> int | None:
        return self._popen.returncode

    def poll(self) -> int | None:
        return self._popen.poll()

    def wait(self, timeout: float) -> int:
        """The exit status; at the limit the whole group is ended and
        CommandTimedOut raised."""
        try:
            return self._popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.end()
            raise CommandTimedOut(self.argv, timeout, "") from None
        except BaseException:
            self.end()
            raise

    def end(self) -> None:
        """Ends the process and everything in its group."""
        _end_group(self._popen)
        self._popen.wait()


def start(argv: Sequence[str], *, cwd=None, env: dict | None = None,
          stdin: int | IO | None = DEVNULL, stdout: int | IO | None = None,
          stderr: int | IO | None = None, pass_fds: Sequence[int] = ()) -> Process:
    """Starts `argv` in a new session without waiting for it."""
    try:
        popen = subprocess.Popen(list(argv), cwd=cwd, env=env, stdin=stdin, stdout=stdout,
                                 stderr=stderr, pass_fds=tuple(pass_fds), start_new_session=True)
    except OSError as error:
        raise CommandFailed(argv, None, str(error)) from error
    return Process(argv, popen)


def run(argv: Sequence[str], *, timeout: float, cwd=None, env: dict | None = None,
        input: str | None = None, check: bool = True) -> Result:
    """Runs `argv` to its end, at most `timeout` seconds, and returns what it
    printed. Output goes through files rather than pipes: a program that
    Wine starts on the side inherits them and would hold a pipe open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.TemporaryFile() as stdin:
        if input is not None:
            stdin.write(input.encode())
            stdin.seek(0)
        proc = start(argv, cwd=cwd, env=env, stdin=stdin if input is not None else DEVNULL,
                     stdout=out, stderr=err)
        try:
            code = proc.wait(timeout)
        except CommandTimedOut:
            raise CommandTimedOut(argv, timeout, _read(out) + _read(err)) from None
        stdout, stderr = _read(out), _read(err)
    if check and code != 0:
        raise CommandFailed(argv, code, stdout + stderr)
    return Result(list(argv), code, stdout, stderr)


def _read(file: IO[bytes]) -> str:
    file.seek(0)
    return file.read().decode(errors="replace")
