"""Every external command the tooling runs goes through here, with a time
limit. A command runs in a session of its own, so when its limit is hit the
whole process group ends with it: Wine's loader, the programs it started and
the services they brought up, not only the direct child (which is all that
subprocess's own timeout ends). The terminal's Ctrl-C reaches only us, not
that session: any exception that leaves `run` or `wait` (KeyboardInterrupt,
SIGTERM made an exception by errors.install_sigterm, a fault of ours)
ends the group too before it goes on.

    result = processes.run(["xorriso", ...], timeout=120)      # raises CommandFailed on exit != 0
    result = processes.run(argv, timeout=60, check=False)      # .returncode, .output
    proc = processes.start(argv, stdout=file)                  # a Process to poll and wait for
    proc.wait(timeout=30)                                      # ends the group on time-out

A command that outlives its limit raises CommandTimedOut once its group is
gone. A program that isn't there raises CommandFailed too, so callers handle
one kind of error.

Every command carries a mark in its environment (MARK: the pid and start
time of the program that started it), which the programs it starts in turn
inherit, Wine's servers and services included. What a program left running
is found by that mark, not by name, in /proc/*/environ:

    processes.end_all()            # every group started here and not yet waited for
    processes.end_marked()         # every process marked as this program's, however started
    processes.end_leftovers()      # those of programs that are gone (killed): their names
"""

from __future__ import annotations

import contextlib
import os
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import IO, Callable, Iterator, Sequence

# How long a group may take to end after SIGTERM before it gets SIGKILL.
GRACE_S = 2.0

DEVNULL = subprocess.DEVNULL
STDOUT = subprocess.STDOUT
# The environment variable that marks a command as started by a program:
# "PID:START", START the program's start time in clock ticks after boot
# (a pid alone may be taken again by another process).
MARK = "TOOLING_STARTED_BY"
# The signals a program ends on; held while it ends what it started.
ENDING_SIGNALS = {signal.SIGINT, signal.SIGTERM}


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


@contextlib.contextmanager
def signals_held() -> Iterator[None]:
    """Ctrl-C and SIGTERM wait until the block is done: a second one would
    cut short the ending of what the first one ends."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def _end_group(popen: subprocess.Popen) -> None:
    """SIGTERM to the group, SIGKILL to whatever is left after a grace time.
    A second Ctrl-C waits until the group is gone: it would leave it running."""
    with signals_held():
        _signal_group(popen)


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
        code = self._popen.poll()
        if code is not None:
            _live.discard(self)  # its pid may now be another's
        return code

    def wait(self, timeout: float) -> int:
        """The exit status; at the limit the whole group is ended and
        CommandTimedOut raised."""
        try:
            code = self._popen.wait(timeout=timeout)
            _live.discard(self)
            return code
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
        _live.discard(self)


# The commands started and not yet waited for to their end: a signal that
# comes between a start and its wait would otherwise orphan the group.
_live: set[Process] = set()


def end_all() -> None:
    """Ends every command started here that has not been waited for."""
    for proc in list(_live):
        proc.end()


def _stat(pid: int) -> list[str]:
    """The fields of /proc/PID/stat after the name: [0] the state, [19]
    the start time."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rpartition(")")[2].split()


def _start_time(pid: int) -> str:
    return _stat(pid)[19]


def mark(pid: int | None = None) -> str:
    """The value of MARK for the commands that `pid` (by default this
    program) starts."""
    pid = os.getpid() if pid is None else pid
    return f"{pid}:{_start_time(pid)}"


def _marks() -> Iterator[tuple[int, str]]:
    """Every process that carries a mark, and the mark."""
    needle = f"{MARK}=".encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
        except OSError:
            continue  # gone, or not ours to read
        for entry in environ.split(b"\0"):
            if entry.startswith(needle):
                yield int(pid), entry[len(needle):].decode(errors="replace")


def marked(owner: str | None = None) -> list[int]:
    """The processes marked as started by `owner` (a mark; by default this
    program's), whoever started them in turn."""
    owner = mark() if owner is None else owner
    return [pid for pid, found in _marks() if found == owner and pid != os.getpid()]


def _owner_gone(found: str) -> bool:
    """Whether the program of a mark has ended (a zombie has)."""
    pid, _, start = found.partition(":")
    try:
        fields = _stat(int(pid))
    except (OSError, ValueError):
        return True
    return fields[0] == "Z" or fields[19] != start


def _name(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace")) or str(pid)
    except OSError:
        return str(pid)


def _kill(pids: list[int]) -> list[str]:
    names = []
    for pid in pids:
        name = _name(pid)
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.kill(pid, signal.SIGKILL)
            names.append(name)
    return names


# A killed process's children may start more of their own as it goes:
# scanned again until none is left, at most this often.
_KILL_ROUNDS = 10


def _kill_all(find: Callable[[], list[int]]) -> list[str]:
    """Kills what `find` finds until it finds nothing; their names."""
    names: list[str] = []
    with signals_held():
        for _ in range(_KILL_ROUNDS):
            pids = find()
            if not pids:
                break
            names += _kill(pids)
            time.sleep(0.05)
    return names


def end_marked(owner: str | None = None) -> list[str]:
    """Kills every process marked as started by `owner` (by default this
    program), Wine's services that outlived their command included; their
    names."""
    owner = mark() if owner is None else owner
    return _kill_all(lambda: marked(owner))


def end_leftovers() -> list[str]:
    """Kills the processes whose marking program is gone (a killed run's
    Xvfb, wineserver, Wine's services); their names. Those of programs
    still at work are left alone."""
    return _kill_all(lambda: [pid for pid, found in _marks()
                              if pid != os.getpid() and _owner_gone(found)])


def start(argv: Sequence[str], *, cwd=None, env: dict | None = None,
          stdin: int | IO | None = DEVNULL, stdout: int | IO | None = None,
          stderr: int | IO | None = None, pass_fds: Sequence[int] = ()) -> Process:
    """Starts `argv` in a new session without waiting for it, marked as
    this program's (MARK)."""
    env = dict(os.environ if env is None else env)
    env[MARK] = mark()
    # Not started with the signals held: the command would inherit them held.
    # One that comes before it is on the list is found by its mark.
    try:
        popen = subprocess.Popen(list(argv), cwd=cwd, env=env, stdin=stdin, stdout=stdout,
                                 stderr=stderr, pass_fds=tuple(pass_fds), start_new_session=True)
    except OSError as error:
        raise CommandFailed(argv, None, str(error)) from error
    proc = Process(argv, popen)
    _live.add(proc)
    return proc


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
