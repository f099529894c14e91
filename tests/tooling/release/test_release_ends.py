"""A release that ends, well or not, on top of the test-signed release that
scripts/test-release.sh made: its folder and files readable by others,
the previous one swapped out in one step or in two renames, what a killed
release left cleared; and a release that is stopped or can't be made says
why in one line, with the previous release as it was and nothing of it
left running or lying about."""

from __future__ import annotations

import errno
import os
import shutil
import signal
import stat
import sys
from pathlib import Path

import pytest

from tooling import processes
from tooling import errors
from tests.tooling.helpers import (
    RELEASE, WORK, alive, fake_program, files_below, interrupted, max_pid_unused, path_first,
    path_without)
from tooling.disc import layout
from tooling.release import make

LIMIT_S = 1800


def modes_below(folder: Path) -> dict[str, str]:
    return {p.relative_to(folder).as_posix() or ".": stat.filemode(p.stat().st_mode)
            for p in [folder, *sorted(folder.rglob("*"))]}


def only_release_entries(folder: Path) -> list[str]:
    return sorted(p.name for p in folder.iterdir())


@pytest.fixture
def umask_022():
    previous = os.umask(0o022)
    yield
    os.umask(previous)


# How the previous release is replaced -> the swap's errno (None: there is none).
@pytest.mark.parametrize("previous,code", [
    (False, None), (True, 0), (True, errno.ENOSYS),
], ids=["new-folder", "exchanged", "two-renames"])
def test_a_release_is_the_same_however_it_takes_its_place(previous, code, key, test_signed,
                                                           umask_022, tmp_path, monkeypatch):
    """Whichever way it gets there, the release is the one under test byte
    for byte (same key, same time), with the rights umask gives new
    folders and files, and a staging folder a killed release left is gone."""
    out = tmp_path / "release"
    if previous:
        (out / "signatures").mkdir(parents=True)
        (out / "SHA256SUMS").write_text("the previous release\n")
    left = tmp_path / f".release.staging-{max_pid_unused()}-0a"
    (left / "signatures").mkdir(parents=True)
    swaps = []
    real = make._renameat2
    monkeypatch.setattr(make, "_renameat2", lambda a, b: swaps.append(a.name) or (
        real(a, b) if code == 0 else code))
    said = []
    make.make_release(out, tmp_path / "work", ca=key.test_ca, runs=False, say=said.append)
    assert said[0] == f"Removed what a stopped release left beside release: {left.name}"
    assert files_below(out) == files_below(RELEASE)
    assert only_release_entries(tmp_path) == ["release", "work"]
    assert len(swaps) == (1 if previous else 0)
    modes = modes_below(out)
    assert {mode for name, mode in modes.items() if (out / name).is_dir()} == {"drwxr-xr-x"}
    assert {mode for name, mode in modes.items() if (out / name).is_file()} == {"-rw-r--r--"}


def release_tool(*args: str) -> list[str]:
    return [sys.executable, "-B", "-m", "tooling", "release", "--no-build", "--no-runs", *args]


def test_ctrl_c_mid_release_leaves_the_previous_one_and_nothing_running(key, test_signed,
                                                                         tmp_path):
    """Ctrl-C while xorriso writes the image (a stand-in that waits, with a
    child of its own): the release says so in one line, xorriso and its
    child are gone, and so is the staging folder."""
    previous = shutil.copytree(RELEASE, tmp_path / "release")
    before = files_below(previous)
    code, said, started = interrupted(
        release_tool(f"--out={previous}", f"--work={tmp_path / 'work'}", f"--ca={key.test_ca}"),
        "xorriso", tmp_path, signal.SIGINT, cwd=layout.REPO)
    assert (code, said) == (errors.INTERRUPTED, f"release: nothing new was made, {previous} is "
                            "as it was: interrupted (Ctrl-C); every command it started was ended\n")
    assert not any(alive(pid) for pid in started)
    assert files_below(previous) == before
    assert not [name for name in only_release_entries(tmp_path) if name.startswith(".")]


def bad_epoch(tmp: Path) -> dict:
    return dict(os.environ, SOURCE_DATE_EPOCH="abc")


def xvfb_that_ends(tmp: Path) -> dict:
    fake_program(tmp / "bin", "Xvfb", "echo 'Fatal server error: no screens' >&2; exit 1\n")
    return path_first(tmp / "bin")


def no_osslsigncode(tmp: Path) -> dict:
    return path_without("osslsigncode", tmp / "bin")


def release_script(out: Path, ca: Path) -> list[str]:
    return ["scripts/release.sh", "--no-build", "--no-runs", f"--out={out}",
            f"--work={out.parent / 'work'}", f"--ca={ca}"]


def release_with_runs(out: Path, ca: Path) -> list[str]:
    return [sys.executable, "-B", "-m", "tooling", "release", "--no-build", f"--out={out}",
            f"--work={out.parent / 'work'}", f"--ca={ca}"]


def disc_check_folder(out: Path, ca: Path) -> list[str]:
    return [sys.executable, "-B", "-m", "tooling", "disc_check", str(WORK / "disc"), f"--ca={ca}"]


# (command for a release folder, its environment, exit code, its last line after the program's name)
@pytest.mark.parametrize("command,environment,code,line", [
    (release_script, bad_epoch, errors.ENVIRONMENT, "release: nothing new was made, {out} is as "
     "it was: SOURCE_DATE_EPOCH is 'abc', not a number of seconds since 1970"),
    (release_with_runs, xvfb_that_ends, errors.ENVIRONMENT, "release: nothing new was made, "
     "{out} is as it was: Xvfb ended without opening a display"),
    (disc_check_folder, no_osslsigncode, errors.ENVIRONMENT, "disc_check: osslsigncode could "
     "not be started: [Errno 2] No such file or directory: 'osslsigncode'"),
], ids=["bad-SOURCE_DATE_EPOCH", "no-display", "disc-check-without-osslsigncode"])
def test_what_a_user_can_mend_is_said_in_one_line(command, environment, code, line, key,
                                                  test_signed, tmp_path):
    previous = shutil.copytree(RELEASE, tmp_path / "release")
    before = files_below(previous)
    result = processes.run(command(previous, key.test_ca), cwd=layout.REPO, env=environment(tmp_path),
                           timeout=LIMIT_S, check=False)
    assert "Traceback" not in result.output, result.output
    assert (result.returncode, result.stderr.strip().splitlines()[-1]) == (
        code, line.format(out=previous)), result.output
    assert files_below(previous) == before
    assert not [name for name in only_release_entries(tmp_path) if name.startswith(".")]
