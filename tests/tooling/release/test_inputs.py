"""What a release is given, and what it says about it: a payload copied
whole or refused with the path at fault, a SOURCE_DATE_EPOCH within what
the image and the signatures can hold, a bad --payload as the options'
fault, a full disk as the machine's, and help that names every
subcommand and environment variable. None needs a release."""

from __future__ import annotations

import contextlib
import os
import shutil
import sys
from pathlib import Path

import pytest

from tooling import processes
from tooling import errors
from tooling.disc import iso, layout
from tooling.release import make

LIMIT_S = 120


def linked_folder(root: Path) -> None:
    (root / "drivers-real" / "chipset").mkdir(parents=True)
    (root / "drivers-real" / "chipset" / "second.txt").write_text("mine")
    (root / "payload" / "drivers").symlink_to(root / "drivers-real")


def empty_folder(root: Path) -> None:
    (root / "payload" / "manuals" / "later").mkdir(parents=True)


def broken_link(root: Path) -> None:
    (root / "payload" / "drivers").symlink_to(root / "not-there")


def link_loop(root: Path) -> None:
    (root / "payload" / "drivers").mkdir()
    (root / "payload" / "drivers" / "again").symlink_to(root / "payload")


def links_to_each_other(root: Path) -> None:
    (root / "payload" / "a").symlink_to("b")
    (root / "payload" / "b").symlink_to("a")


def named_pipe(root: Path) -> None:
    os.mkfifo(root / "payload" / "pipe")


# What the payload holds beside Kestrin_32.exe -> the folder laid out from
# it (paths, "/" ending a folder), or the refusal.
@pytest.mark.parametrize("make_payload,laid_out,refusal", [
    (linked_folder, ["Kestrin_32.exe", "drivers/", "drivers/chipset/",
                     "drivers/chipset/second.txt"], None),
    (empty_folder, ["Kestrin_32.exe", "manuals/", "manuals/later/"], None),
    (broken_link, None, "the payload's drivers is a broken link (to {root}/not-there); "
     "mend or remove it"),
    (link_loop, None, "the payload's drivers/again is a link to a folder it is in (a loop); "
     "mend or remove it"),
    (links_to_each_other, None, "the payload's a is a link that can't be followed: "
     "Too many levels of symbolic links"),
    (named_pipe, None, "the payload's pipe is neither a file nor a folder"),
], ids=["symlinked-folder", "empty-folder", "broken-link", "link-loop", "links-to-each-other",
        "named-pipe"])
def test_a_payload_is_laid_out_whole_or_refused_with_the_path(make_payload, laid_out, refusal,
                                                              tmp_path):
    (tmp_path / "payload").mkdir()
    (tmp_path / "payload" / "Kestrin_32.exe").write_bytes(b"MZ")
    make_payload(tmp_path)
    if refusal:
        with pytest.raises(layout.PayloadError) as refused:
            layout.payload_files(tmp_path / "payload")
        assert str(refused.value) == refusal.format(root=tmp_path)
        return
    disc = layout.lay_out(tmp_path / "disc", layout.payload_files(tmp_path / "payload"))
    assert sorted(p.relative_to(disc).as_posix() + ("/" if p.is_dir() else "")
                  for p in disc.rglob("*")) == laid_out


# SOURCE_DATE_EPOCH -> the epoch, or the start of the refusal (exit code 3).
@pytest.mark.parametrize("text,epoch,refusal", [
    ("0", 0, None),
    ("1700000000", 1700000000, None),
    ("2524607999", 2524607999, None),
    ("2524608000", None, "SOURCE_DATE_EPOCH is 2524608000, past 2524607999 "
     "(2049-12-31 23:59:59 UTC), the latest signing time a signature holds"),
    (str(2**32), None, f"SOURCE_DATE_EPOCH is {2**32}, past 2524607999"),
    ("99999999999", None, "SOURCE_DATE_EPOCH is 99999999999, past 2524607999"),
    ("-1", None, "SOURCE_DATE_EPOCH is '-1', not a number of seconds since 1970"),
    ("1e9", None, "SOURCE_DATE_EPOCH is '1e9', not a number"),
], ids=["1970", "2023", "latest", "one-past", "year-2106", "year-5138", "negative",
        "not-digits"])
def test_source_date_epoch_is_held_to_what_a_release_can_date(text, epoch, refusal, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", text)
    if refusal is None:
        assert make.source_date_epoch() == epoch
        return
    with pytest.raises(errors.EnvironmentProblem) as refused:
        make.source_date_epoch()
    assert str(refused.value).startswith(refusal)
    assert errors.classify(refused.value)[0] == errors.ENVIRONMENT


@contextlib.contextmanager
def small_disk(folder: Path, size: str = "64k"):
    """A tmpfs of `size` at `folder`; skips where this user can't mount."""
    folder.mkdir(parents=True)
    mounted = processes.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                            timeout=LIMIT_S, check=False)
    if mounted.returncode != 0:
        pytest.skip(f"no tmpfs can be mounted here: {mounted.output.strip()}")
    try:
        yield folder
    finally:
        processes.run(["umount", "-l", str(folder)], timeout=LIMIT_S)


def copy_onto(disk: Path, tmp: Path) -> None:
    big = tmp / "big"
    big.write_bytes(os.urandom(256 * 1024))
    shutil.copyfile(big, disk / "big")


def image_onto(disk: Path, tmp: Path) -> None:
    (tmp / "disc").mkdir()
    (tmp / "disc" / "big").write_bytes(os.urandom(256 * 1024))
    iso.make_iso(tmp / "disc", disk / layout.IMAGE_NAME, 0)


def command_onto(disk: Path, tmp: Path) -> None:
    processes.run(["dd", "if=/dev/zero", f"of={disk / 'big'}", "bs=1k", "count=256"],
                  timeout=LIMIT_S)


@pytest.mark.parametrize("write", [copy_onto, image_onto, command_onto],
                         ids=["copying", "writing-the-image", "a-command-writing"])
def test_a_full_disk_is_the_machines_fault(write, tmp_path):
    """Whether Python, xorriso or another command finds the disk full, the
    exit code is 3."""
    with small_disk(tmp_path / "disk") as disk:
        with pytest.raises((OSError, processes.CommandFailed)) as failed:
            write(disk, tmp_path)
    code, line = errors.classify(failed.value)
    assert code == errors.ENVIRONMENT, line
    assert "No space left on device" in line


def tool(*args: str) -> processes.Result:
    return processes.run([sys.executable, "-B", "-m", "tooling", *args], cwd=layout.REPO, timeout=LIMIT_S,
                         check=False)


# A tool and a folder it is given (PATH), missing or a file -> the
# options' one line (exit code 2), before anything is built or written.
@pytest.mark.parametrize("argv,payload,line", [
    (["release", "--payload", "PATH", "--out", "OUT"], "not-there",
     "--payload {path} does not exist"),
    (["release", "--payload", "PATH", "--out", "OUT"], "a-file",
     "--payload {path} is not a folder (the vendor's disc folder)"),
    (["lay_out_disc", "OUT", "--payload", "PATH"], "a-file",
     "--payload {path} is not a folder (the vendor's disc folder)"),
    (["disc_check", "OUT", "--built", "PATH"], "a-file",
     "--built {path} is not a folder (a build, such as dist/win32-release)"),
], ids=["release-missing", "release-a-file", "lay_out_disc-a-file", "disc_check-built-a-file"])
def test_a_missing_folder_or_a_file_for_one_is_an_option_at_fault(argv, payload, line, tmp_path):
    path = tmp_path / payload
    if payload == "a-file":
        path.write_text("not a folder")
    out = tmp_path / "out"
    if argv[0] == "disc_check":
        out.mkdir()
    result = tool(*[{"PATH": str(path), "OUT": str(out)}.get(arg, arg) for arg in argv])
    assert result.returncode == errors.USAGE
    assert result.stderr.strip().splitlines()[-1].endswith(line.format(path=path))
    assert [p.name for p in tmp_path.iterdir() if p.name != payload] == (
        ["out"] if argv[0] == "disc_check" else [])


# A tool's --help -> what it must name.
@pytest.mark.parametrize("argv,named", [
    (["release", "--help"], ["extract ISO DIR", "SIGN_PFX", "SIGN_PASSWORD",
                                   "SIGN_PKCS11_MODULE", "SIGN_PKCS11_KEY", "SIGN_PKCS11_CERT",
                                   "SIGN_PIN_FILE",
                                   "SIGN_TIMESTAMP_URL", "SOURCE_DATE_EPOCH", "--sign-payload",
                                   "2524607999", "waits"]),
    (["release", "extract", "--help"], ["iso", "dest"]),
    (["built_file_check", "--help"], ["(tooling/disc/built_file_check.py says what each file must show)",
                                    "--as", "default: its own file name"]),
    (["disc_check", "--help"], ["--ca", "--built"]),
], ids=["release", "release-extract", "built_file_check", "disc_check"])
def test_help_names_everything_and_every_sentence_is_whole(argv, named):
    result = tool(*argv)
    assert result.returncode == 0, result.output
    text = " ".join(result.stdout.split())
    assert [name for name in named if name not in text] == [], result.stdout
    assert text.count("(") == text.count(")"), result.stdout
