"""How a command of the tooling ends when something its user can mend goes
wrong: one line naming the real reason, and an exit code saying which kind.
The one entry (tooling/__main__.py) runs every command's main through main():

    errors.main("release", release.main)

    FAILED       1  a check failed, or nothing new was made
    USAGE        2  the options (argparse's own code)
    ENVIRONMENT  3  the machine: a program missing or not starting, a bad
                    environment variable, a file system that refuses or is
                    full (ENOSPC, EDQUOT, also as a command says it)
    INTERRUPTED  130 Ctrl-C or SIGTERM; every command started is ended

Only the kinds below are caught: any other exception is a fault of ours and
keeps its traceback.
"""

from __future__ import annotations

import errno
import os
import signal
import sys
from typing import Callable

from tooling import processes

FAILED = 1
USAGE = 2
ENVIRONMENT = 3
INTERRUPTED = 130


# How a command says the disk is full (strerror of ENOSPC and EDQUOT).
DISK_FULL = tuple(os.strerror(code) for code in (errno.ENOSPC, errno.EDQUOT))


def disk_full(output: str) -> bool:
    return any(words in output for words in DISK_FULL)


class UserError(Exception):
    """A failure the user can mend; its text is the whole reason."""

    exit_code = FAILED


class EnvironmentProblem(UserError):
    exit_code = ENVIRONMENT


class Terminated(BaseException):
    """SIGTERM, raised where the program was, so that what it started is
    ended on the way out as on Ctrl-C."""


def install_sigterm() -> None:
    def terminate(signum, frame):
        raise Terminated()

    signal.signal(signal.SIGTERM, terminate)


# What a user's action, machine or inputs can cause.
USER_CAUSED = (UserError, processes.CommandFailed, OSError, KeyboardInterrupt, Terminated)


def classify(error: BaseException) -> tuple[int, str]:
    """The exit code and the one-line reason of one of USER_CAUSED."""
    if isinstance(error, (KeyboardInterrupt, Terminated)):
        signal_name = "SIGTERM" if isinstance(error, Terminated) else "Ctrl-C"
        return INTERRUPTED, f"interrupted ({signal_name}); every command it started was ended"
    if isinstance(error, processes.CommandFailed):
        # A program that isn't there or won't start is the machine's, and
        # so is one that found the disk full; one that ran and failed
        # otherwise is the inputs'.
        if full := [line.strip() for line in error.output.splitlines() if disk_full(line)]:
            return ENVIRONMENT, f"{one_line(str(error)).partition(':')[0]}: {full[0]}"
        code = ENVIRONMENT if error.returncode is None and not isinstance(
            error, processes.CommandTimedOut) else FAILED
        return code, one_line(str(error))
    if isinstance(error, UserError):
        # Ours: its first line says it, what follows is the detail.
        return error.exit_code, str(error).strip().split("\n", 1)[0].rstrip(":")
    return ENVIRONMENT, one_line(str(error) or type(error).__name__)


def ending() -> None:
    """On the way out after Ctrl-C or SIGTERM: a further one is ignored (it
    would cut short the ending, or the line that says so), and everything
    the program started is ended before that line is said."""
    for sig in processes.ENDING_SIGNALS:
        signal.signal(sig, signal.SIG_IGN)
    end_everything()


def end_everything() -> None:
    """Ends what the program started and has not ended: the commands it
    has not waited for, and whatever carries its mark (a server a command
    left behind, a command started as the signal came)."""
    with processes.signals_held():
        processes.end_all()
        processes.end_marked()


def one_line(text: str) -> str:
    """The first line, with the last line of any detail after it (a
    command's output ends with its reason)."""
    lines = [line.strip() for line in text.strip().splitlines() if line.strip()]
    if len(lines) <= 1:
        return lines[0] if lines else ""
    head = lines[0].rstrip(":")
    return f"{head}: {lines[-1]}"


def main(prog: str, body: Callable[[], int]) -> int:
    """Runs a program's main with SIGTERM turned into Terminated; a
    user-caused failure ends it with one line on stderr."""
    install_sigterm()
    try:
        return body()
    except USER_CAUSED as error:
        if isinstance(error, (KeyboardInterrupt, Terminated)):
            ending()
        code, reason = classify(error)
        print(f"{prog}: {reason}", file=sys.stderr)
        return code
