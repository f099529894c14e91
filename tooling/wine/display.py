"""A private X server for Wine's windows, and xdotool to find and press them."""

from __future__ import annotations

import os
import select

from tooling import processes
from tooling import errors

# Xvfb says its display number at once; a machine that hangs here is broken.
START_LIMIT_S = 30
XDOTOOL_LIMIT_S = 10


class NoDisplay(errors.EnvironmentProblem, RuntimeError):
    """Xvfb is there but gives no display (a RuntimeError as before, for
    the callers that say so in their own words)."""


class Xvfb:
    """A private X server; the display number is picked by Xvfb itself."""

    def __init__(self, size: str = "1024x768x24"):
        self.size = size
        self.display: str | None = None
        self._proc: processes.Process | None = None

    def start(self) -> "Xvfb":
        read_fd, write_fd = os.pipe()
        try:
            self._proc = processes.start(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten",
                 "tcp"], pass_fds=(write_fd,), stdout=processes.DEVNULL, stderr=processes.DEVNULL)
        finally:
            os.close(write_fd)
        try:
            with os.fdopen(read_fd) as pipe:
                ready, _, _ = select.select([pipe], [], [], START_LIMIT_S)
                number = pipe.readline().strip() if ready else ""
        except BaseException:  # Ctrl-C as it starts: __exit__ won't run
            self.stop()
            raise
        if not number:
            self.stop()
            # Ready with nothing to read: Xvfb closed the pipe, by ending.
            raise NoDisplay("Xvfb ended without opening a display" if ready
                            else f"Xvfb did not start within {START_LIMIT_S} s")
        self.display = ":" + number
        return self

    def stop(self) -> None:
        if self._proc and self._proc.poll() is None:
            self._proc.end()
        self._proc = None

    def __enter__(self) -> "Xvfb":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


def xdotool(display: str, *args: str) -> list[str]:
    """xdotool's answer as words; none when it found nothing or failed."""
    try:
        result = processes.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                               timeout=XDOTOOL_LIMIT_S, check=False)
    except processes.CommandFailed:
        return []
    return result.stdout.split() if result.returncode == 0 else []
