"""Putting a release in place of the previous one: in one step where the
file system can swap two folders, else in two renames, and never at all on
any other error of the swap; and what a killed release left beside its
folder is cleared by the next one. Small folders stand in for releases."""

from __future__ import annotations

import errno
import os
from pathlib import Path

import pytest

from tests.tooling.helpers import a_release, files_below, max_pid_unused
from tooling import processes
from tooling.release import make


def one_step_or_skip(tmp_path: Path) -> None:
    a, b = (tmp_path / "probe-a"), (tmp_path / "probe-b")
    a.mkdir(), b.mkdir()
    try:
        if not make._exchange(a, b):
            pytest.skip("this file system can't swap two folders in one step")
    finally:
        a.rmdir(), b.rmdir()


# errno of the swap -> how the folder is replaced (None: it isn't).
@pytest.mark.parametrize("code,replaced", [
    (0, "exchange"),
    (errno.ENOSYS, "two renames"),
    (errno.EINVAL, "two renames"),
    (errno.EXDEV, None),
    (errno.EACCES, None),
], ids=["swapped", "no-such-call", "file-system-cannot", "other-device", "refused"])
def test_only_a_system_that_cannot_swap_falls_back_to_two_renames(code, replaced, tmp_path,
                                                                   monkeypatch):
    previous = a_release(tmp_path / "release", "previous")
    new = a_release(tmp_path / ".release.staging-1-ab", "new")
    wanted_before = files_below(previous)
    real = make._renameat2
    renames = []
    monkeypatch.setattr(make, "_renameat2", lambda a, b: real(a, b) if code == 0 else code)
    monkeypatch.setattr(Path, "rename", lambda self, target, real=Path.rename:
                        renames.append(self.name) or real(self, target))
    if code == 0:
        one_step_or_skip(tmp_path)
    if replaced is None:
        with pytest.raises(OSError, match=os.strerror(code)):
            make.replace_folder(new, previous)
        assert files_below(previous) == wanted_before
        assert renames == []
        return
    make.replace_folder(new, previous)
    assert files_below(previous) == {"SHA256SUMS": b"new", "signatures/Launcher.exe.p7s": b"newnew"}
    assert sorted(p.name for p in tmp_path.iterdir()) == ["release"], "left beside it"
    assert renames == ([] if replaced == "exchange" else ["release", ".release.staging-1-ab"])


def test_a_real_error_of_the_call_is_read_from_errno(tmp_path):
    (tmp_path / "there").mkdir()
    with pytest.raises(FileNotFoundError):
        make._exchange(tmp_path / "not-there", tmp_path / "there")


def test_the_second_rename_failing_puts_the_previous_release_back(tmp_path, monkeypatch):
    previous = a_release(tmp_path / "release", "previous")
    monkeypatch.setattr(make, "_renameat2", lambda a, b: errno.ENOSYS)
    with pytest.raises(FileNotFoundError):
        make.replace_folder(tmp_path / ".release.staging-gone", previous)
    assert files_below(previous)["SHA256SUMS"] == b"previous"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["release"]


def test_what_a_killed_release_left_is_cleared(tmp_path):
    """Staging folders of releases whose process is gone go; one of a
    release still at work stays; a previous release left aside between two
    renames comes back when its place is empty."""
    gone = max_pid_unused()
    dead = a_release(tmp_path / f".release.staging-{gone}-aa", "dead")
    working = a_release(tmp_path / f".release.staging-{os.getppid()}-bb", "working")
    aside = a_release(tmp_path / ".release.previous", "previous")
    assert make.remove_leftovers(tmp_path / "release") == [
        dead.name, f"{aside.name} (put back as release)"]
    assert working.is_dir() and not dead.exists()
    assert files_below(tmp_path / "release")["SHA256SUMS"] == b"previous"
    # With its place taken, the one aside is the older release and goes.
    a_release(tmp_path / ".release.previous", "older")
    assert make.remove_leftovers(tmp_path / "release") == [".release.previous"]
    assert files_below(tmp_path / "release")["SHA256SUMS"] == b"previous"


@pytest.mark.parametrize("code", [0, errno.ENOSYS], ids=["swapped", "two-renames"])
def test_a_previous_release_that_cannot_be_removed_is_left_with_the_new_one_in_place(
        code, tmp_path, monkeypatch):
    """Something busy in the previous release (a mount) stops its removal
    after the swap: the new release is in place whole, and what is left of
    the old one is named, not raised."""
    previous = a_release(tmp_path / "release", "previous")
    busy = previous / "evidence" / "mounted"
    busy.mkdir(parents=True)
    if processes.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(busy)],
                     timeout=60, check=False).returncode != 0:
        pytest.skip("no tmpfs can be mounted here")
    new = a_release(tmp_path / ".release.staging-1-ab", "new")
    real = make._renameat2
    monkeypatch.setattr(make, "_renameat2", lambda a, b: real(a, b) if code == 0 else code)
    try:
        swapped = make.replace_folder(new, previous)
        assert files_below(previous) == {"SHA256SUMS": b"new",
                                         "signatures/Launcher.exe.p7s": b"newnew"}
        left = tmp_path / (".release.staging-1-ab" if code == 0 else ".release.previous")
        assert (swapped.leftover, swapped.reason) == (left, f"mounted: {os.strerror(errno.EBUSY)}")
        assert sorted(p.relative_to(left).as_posix() for p in left.rglob("*")) == [
            "evidence", "evidence/mounted"]
    finally:
        for path in tmp_path.glob("*/evidence/mounted"):
            processes.run(["umount", "-l", str(path)], timeout=60, check=False)
