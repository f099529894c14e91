"""How a tools.* program ends when something its user can mend goes wrong:
one line naming the real reason, and an exit code saying which kind.

    if __name__ == "__main__":
        sys.exit(failures.main("release", main))

    FAILED       1  a check failed, or nothing new was made
    USAGE        2  the options (argparse's own code)
    ENVIRONMENT  3  the machine: a program missing or not starting, a bad
                    environment variable, a file system that refuses
    INTERRUPTED  130 Ctrl-C or SIGTERM; every command started is ended

Only the kinds below are caught: any other exception is a fault of ours and
keeps its traceback.
"""

from __future__ import annotations

import signal
import sys
from typing import Callable

import commands

FAILED = 1
USAGE = 2
ENVIRONMENT = 3
INTERRUPTED = 130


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
USER_CAUSED = (UserError, commands.CommandFailed, OSError, KeyboardInterrupt, Terminated)


def classify(error: BaseException) -> tuple[int, str]:
    """The exit code and the one-line reason of one of USER_CAUSED."""
    if isinstance(error, (KeyboardInterrupt, Terminated)):
        signal_name = "SIGTERM" if isinstance(error, Terminated) else "Ctrl-C"
        return INTERRUPTED, f"interrupted ({signal_name}); every command it started was ended"
    if isinstance(error, commands.CommandFailed):
        # A program that isn't there or won't start is the machine's;
        # one that ran and failed is the inputs'.
        code = ENVIRONMENT if error.returncode is None and not isinstance(
            error, commands.CommandTimedOut) else FAILED
        return code, one_line(str(error))
    if isinstance(error, UserError):
        # Ours: its first line says it, what follows is the detail.
        return error.exit_code, str(error).strip().split("\n", 1)[0].rstrip(":")
    return ENVIRONMENT, one_line(str(error) or type(error).__name__)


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
        code, reason = classify(error)
        print(f"{prog}: {reason}", file=sys.stderr)
        return code
