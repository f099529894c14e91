"""What the release signs with the product's key, in which order, on tiny
PE files (no build needed): the file list written into the launcher and
into the preview just before they are signed last; a launcher without its
file list, wherever it lies, refused before anything is signed, and
a launcher or preview without a slot for it refused too."""

from __future__ import annotations

import contextlib
import hashlib
from pathlib import Path

import pytest

from tooling.disc import file_list
from tests.tooling.disc.test_file_list import FILLED, LAUNCHER, RELEASE_LAUNCHER, with_sections
from tooling.release import make

PROGRAM = with_sections({b".text": b"\xcc" * 0x200})


def lay_out(folder: Path, files: dict[str, bytes]) -> dict[str, Path]:
    """The six listed files (tiny, each its own), then `files`, in `folder`;
    the paths of `files`."""
    for path in file_list.LISTED:
        (folder / path.replace("\\", "/")).parent.mkdir(parents=True, exist_ok=True)
        (folder / path.replace("\\", "/")).write_bytes(hashlib.sha256(path.encode()).digest())
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    return {name: folder / name for name in files}


def test_the_file_list_goes_into_each_carrier_just_before_it_is_signed_last(tmp_path):
    disc = tmp_path / "disc"
    files = lay_out(disc, {make.LAUNCHER: LAUNCHER, "WinIo.dll": PROGRAM,
                           "res/Quorvel.exe": PROGRAM, make.PREVIEW: LAUNCHER})
    order = make.in_signing_order([make.LAUNCHER, "WinIo.dll", make.PREVIEW, "res/Quorvel.exe"],
                                  files, disc)
    seen = []
    for name, file in order:
        # Each listed file is signed (changed) before any file list is written.
        if name not in make.FILE_LIST_CARRIERS:
            file.write_bytes(file.read_bytes() + b"signed")
        seen.append(name)
    assert seen == ["WinIo.dll", "res/Quorvel.exe", make.LAUNCHER, make.PREVIEW]
    entries = file_list.entries_of(disc)
    assert entries[0].size == len(PROGRAM) + len(b"signed")
    for carrier in (make.LAUNCHER, make.PREVIEW):
        assert file_list.read(files[carrier].read_bytes()) == entries, carrier


# A file to be signed -> the refusal, and what is signed before it.
@pytest.mark.parametrize("name,data,refusal,before", [
    ("extras/Launcher.exe", LAUNCHER,
     "extras/Launcher.exe is a launcher without its file list (its .dlist slot is unfilled), "
     "and a launcher without one loads and starts whatever it finds: it is not signed with "
     "the product's key", []),
    ("extras/Launcher.exe", RELEASE_LAUNCHER,
     "extras/Launcher.exe is a launcher without its file list (its .dlist slot is unfilled), "
     "a release build, which stops at once without one: it is not signed with the product's "
     "key", []),
    ("extras/Launcher.exe", FILLED, None, ["WinIo.dll", "extras/Launcher.exe", make.LAUNCHER]),
    (make.LAUNCHER, PROGRAM,
     "no file list can go into Launcher.exe: it has no .dlist section, so no slot for the "
     "file list", ["WinIo.dll"]),
    (make.PREVIEW, PROGRAM,
     "no file list can go into support/LauncherPreview.exe: it has no .dlist section, so no "
     "slot for the file list", ["WinIo.dll"]),
], ids=["a-payloads-launcher-without-a-file-list", "a-release-builds-without-one",
        "one-with-a-file-list",
        "our-launcher-without-a-slot", "a-preview-without-a-slot"])
def test_no_launcher_without_its_file_list_is_signed(name, data, refusal, before, tmp_path):
    disc = tmp_path / "disc"
    files = lay_out(disc, {make.LAUNCHER: LAUNCHER, "WinIo.dll": PROGRAM, name: data})
    seen = []
    with pytest.raises(make.ReleaseError) if refusal else contextlib.nullcontext() as refused:
        for signed, _ in make.in_signing_order(sorted(files), files, disc):
            seen.append(signed)
    assert seen == before
    assert refusal is None or str(refused.value) == refusal
