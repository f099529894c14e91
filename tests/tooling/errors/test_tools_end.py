"""How a command of the tooling ends when its user's machine, inputs or Ctrl-C
stop it: one line naming the real reason, an exit code of its kind, no
traceback, and no command it started left running. The disc check on an
image stands for them all here: it runs xorriso first, which a stand-in on
PATH replaces."""

from __future__ import annotations

import os
import random
import signal
import sys
from pathlib import Path

import pytest

from tooling import processes
from tooling import errors
from tests.tooling.helpers import alive, fake_program, interrupted, path_first, path_without
from tooling.disc import layout

LIMIT_S = 120


def disc_check(image: Path, env: dict) -> processes.Result:
    return processes.run([sys.executable, "-B", "-m", "tooling", "disc_check", str(image)],
                         cwd=layout.REPO, env=env, timeout=LIMIT_S, check=False)


def broken_image(path: Path) -> Path:
    """A file that opens as an ISO 9660 image does (its first volume
    descriptor's type and "CD001") and holds nothing else: xorriso reads it."""
    path.write_bytes(b"\0" * 16 * 2048 + b"\x01CD001\x01" + b"\0" * 2041)
    return path


def refusing_xorriso(folder: Path) -> dict:
    fake_program(folder, "xorriso", 'echo "xorriso : FAILURE : Not a known ISO image" >&2; exit 5\n')
    return path_first(folder)


@pytest.mark.parametrize("environment,code,line", [
    (refusing_xorriso, errors.FAILED,
     "FAIL image.iso: can't be read as an ISO image: xorriso failed (5): "
     "xorriso : FAILURE : Not a known ISO image"),
    (lambda folder: path_without("xorriso", folder), errors.ENVIRONMENT,
     "disc_check: xorriso could not be started: [Errno 2] No such file or directory: 'xorriso'"),
], ids=["xorriso-refuses-the-image", "no-xorriso"])
def test_an_image_that_cannot_be_read_is_told_from_a_missing_reader(environment, code, line,
                                                                     tmp_path):
    image = broken_image(tmp_path / "image.iso")
    result = disc_check(image, environment(tmp_path / "bin"))
    assert (result.returncode, result.output.strip()) == (code, line)


def random_bytes(path: Path) -> Path:
    path.write_bytes(random.Random(7).randbytes(100_000))
    return path


def text(path: Path) -> Path:
    path.write_text("".join(f"service-{n}  {n}/tcp\n" for n in range(2000)))
    return path


@pytest.mark.parametrize("make_file", [random_bytes, text], ids=["random-bytes", "text"])
def test_a_file_that_is_no_image_is_said_to_be_none(make_file, tmp_path):
    """xorriso takes any file for an empty image and exits 0: the check
    reads the volume descriptor itself, and names no faults of a disc."""
    image = make_file(tmp_path / "image.iso")
    result = disc_check(image, dict(os.environ))
    assert (result.returncode, result.output.strip()) == (
        errors.FAILED, "FAIL image.iso: can't be read as an ISO image: it is no folder and "
        "holds no ISO 9660 volume descriptor")


@pytest.mark.parametrize("sig,named", [(signal.SIGINT, "Ctrl-C"), (signal.SIGTERM, "SIGTERM")])
def test_an_interrupted_tool_ends_what_it_started(sig, named, tmp_path):
    """Sent while its command runs, the signal reaches the tool alone (the
    command is in a session of its own); the tool ends the command and its
    children, and says so in one line."""
    image = broken_image(tmp_path / "image.iso")
    code, said, started = interrupted([sys.executable, "-B", "-m", "tooling", "disc_check", str(image)],
                                      "xorriso", tmp_path, sig, cwd=layout.REPO)
    assert (code, said) == (errors.INTERRUPTED, f"disc_check: interrupted ({named}); "
                            "every command it started was ended\n")
    assert not any(alive(pid) for pid in started)
