"""The file list in the launcher's `.dlist` slot, on tiny
PE files with that section (of the builds, only the host preset's
file_list, which reads and writes the slot): read back as written, taken
out again, and every damaged slot refused, as the launcher refuses it."""

from __future__ import annotations

import hashlib
import re
import struct
from pathlib import Path
from typing import Callable

import pytest

from tooling.disc import file_list as fl
from tooling.disc import layout, pe
from tooling.plans import host
from tests.tooling.disc import programs

# The slot is read and written by the host build's program: until it is
# built, these tests (and those that take their images) are skipped.
if not fl.PROGRAM.is_file():
    pytest.skip(host.not_built(fl.PROGRAM), allow_module_level=True)

SECTION_HEADER = struct.Struct("<8sIIIIIIHHI")
# The slot's format as these tests hold file_list to it
# (product/launcher/FileList.h): a header, then each entry.
SLOT_SIZE = 4096
HEADER = struct.Struct("<16sIIII")  # magic, version, filled, count, needed
ENTRY = struct.Struct("<72sQ32s")   # path, size, SHA-256


def with_sections(sections: dict[bytes, bytes]) -> bytes:
    """A headers-only x86 program (tests/tooling/disc/programs.py) with these
    sections' raw data after its headers."""
    data = bytearray(programs.image(programs.Program(programs.X86, programs.GUI, (5, 1))))
    pe_at = struct.unpack_from("<I", data, 0x3C)[0]
    optional_size = struct.unpack_from("<H", data, pe_at + 20)[0]
    struct.pack_into("<H", data, pe_at + 6, len(sections))
    at, raw = pe_at + 24 + optional_size, len(data)
    for i, (name, content) in enumerate(sections.items()):
        SECTION_HEADER.pack_into(data, at + 40 * i, name, len(content), 0x1000 * (i + 1),
                                 len(content), raw, 0, 0, 0, 0, 0x40000040)
        raw += len(content)
    return bytes(data) + b"".join(sections.values())


def unfilled_slot(size: int = SLOT_SIZE, needed: int = 0) -> bytes:
    return HEADER.pack(b"VORTANEX-DISCLST", 1, 0, 0, needed).ljust(size, b"\0")


# A launcher as the build leaves it: code before the slot, data after.
LAUNCHER = with_sections({b".text": b"\xcc" * 0x200, fl.SECTION: unfilled_slot(),
                          b".rsrc": b"\x01" * 0x200})
# The same as a release build leaves it: it requires its file list.
RELEASE_LAUNCHER = with_sections({b".text": b"\xcc" * 0x200, fl.SECTION: unfilled_slot(needed=1),
                                  b".rsrc": b"\x01" * 0x200})
ENTRIES = [fl.Entry(path, 1000 + i, hashlib.sha256(path.encode()).digest())
           for i, path in enumerate(fl.LISTED)]
FILLED = fl.written(LAUNCHER, ENTRIES)
SLOT_AT = pe.PeImage(LAUNCHER).named_sections[fl.SECTION][0]


def with_checksum(image: bytes) -> bytes:
    """`image` with the PE checksum a linker writes."""
    at = pe.PeImage(image).checksum_at
    return image[:at] + struct.pack("<I", pe.checksum(image)) + image[at + 4:]


def checksum_field(image: bytes) -> int:
    return struct.unpack_from("<I", image, pe.PeImage(image).checksum_at)[0]


@pytest.mark.parametrize("launcher", [LAUNCHER, with_checksum(LAUNCHER)],
                         ids=["no-checksum", "linker-checksum"])
def test_a_written_list_reads_back_and_comes_out_again(launcher):
    filled = fl.written(launcher, ENTRIES)
    assert fl.read(launcher) is None
    assert fl.read(filled) == ENTRIES
    assert len(filled) == len(launcher)
    # The slot changes, and a checksum the linker set stays right; the same
    # list gives the same bytes, and taken out gives the launcher back.
    at = pe.PeImage(launcher).checksum_at
    assert filled[:at] == launcher[:at]
    assert filled[at + 4:SLOT_AT] == launcher[at + 4:SLOT_AT]
    assert filled[SLOT_AT + SLOT_SIZE:] == launcher[SLOT_AT + SLOT_SIZE:]
    assert checksum_field(filled) in (0, pe.checksum(filled))
    assert (checksum_field(filled) == 0) == (checksum_field(launcher) == 0)
    assert fl.written(launcher, list(ENTRIES)) == filled
    assert fl.unfilled(filled) == launcher


@pytest.mark.parametrize("launcher,required,unfilled_reads", [
    (LAUNCHER, False, None),
    (RELEASE_LAUNCHER, True, "its file list is missing"),
], ids=["developers-build", "release-build"])
def test_each_build_takes_its_file_list_and_keeps_what_it_needs(launcher, required,
                                                                 unfilled_reads):
    """The two builds as the tooling sees them: unfilled, a release build's
    launcher is refused as the launcher refuses it, a developer's reads as
    none; either is filled, reads the same filled, and unfilled is itself
    again, needed word and all."""
    filled = fl.written(launcher, ENTRIES)
    assert (fl.required(launcher), fl.required(filled)) == (required, required)
    assert (fl.is_unfilled(launcher), fl.is_unfilled(filled)) == (True, False)
    if unfilled_reads:
        with pytest.raises(fl.FileListError, match=unfilled_reads):
            fl.read(launcher)
    else:
        assert fl.read(launcher) is None
    assert fl.read(filled) == ENTRIES
    assert fl.unfilled(filled) == launcher
    assert filled[SLOT_AT + HEADER.size:] == fl.written(LAUNCHER, ENTRIES)[SLOT_AT + HEADER.size:]


def slot_changed(change: Callable[[bytearray], None]) -> bytes:
    slot = bytearray(FILLED[SLOT_AT:SLOT_AT + SLOT_SIZE])
    change(slot)
    return FILLED[:SLOT_AT] + bytes(slot) + FILLED[SLOT_AT + SLOT_SIZE:]


def header(field: int, value: int) -> Callable[[bytearray], None]:
    """Sets one of version (0), filled (1), count (2), needed (3)."""
    return lambda slot: struct.pack_into("<I", slot, 16 + 4 * field, value)


def entry_at(i: int) -> int:
    return HEADER.size + i * ENTRY.size


def path_of(i: int, path: bytes) -> Callable[[bytearray], None]:
    return lambda slot: slot.__setitem__(slice(entry_at(i), entry_at(i) + 72), path.ljust(72, b"\0"))


def swapped(slot: bytearray) -> None:
    first, second = slot[entry_at(0):entry_at(1)], slot[entry_at(1):entry_at(2)]
    slot[entry_at(0):entry_at(2)] = second + first


def emptied(slot: bytearray) -> None:
    header(2, 0)(slot)
    slot[HEADER.size:] = bytes(len(slot) - HEADER.size)


DAMAGED = {
    "filled-with-count-0": (slot_changed(emptied), "names \\[\\]"),
    "count-past-the-slot": (slot_changed(header(2, 100)), "claims 100 entries, more than the slot"),
    "count-short-of-the-entries": (slot_changed(header(2, 5)), "names .*, not"),
    "an-unknown-path": (slot_changed(path_of(5, b"res\\Other.exe")), "names .*Other\\.exe"),
    "forward-slashes": (slot_changed(path_of(4, b"res/Quorvel.exe")), "names .*res/Quorvel"),
    "wrong-order": (slot_changed(swapped), "names \\['Ostrel\\.dll', 'WinIo\\.dll'"),
    "a-path-with-bytes-after-its-end": (slot_changed(path_of(0, b"WinIo.dll\0x")), "entry 1 has a malformed path"),
    "a-path-not-ascii": (slot_changed(path_of(0, "WinIö.dll".encode())), "entry 1 has a malformed path"),
    "bytes-past-the-list": (slot_changed(lambda s: s.__setitem__(SLOT_SIZE - 1, 1)), "bytes past the file list"),
    "filled-mark-2": (slot_changed(header(1, 2)), "filled mark is 2"),
    "version-2": (slot_changed(header(0, 2)), "not a file list of ours"),
    "version-0": (slot_changed(header(0, 0)), "not a file list of ours"),
    "needed-2": (slot_changed(header(3, 2)), "not a file list of ours"),
    "a-release-build-unfilled": (RELEASE_LAUNCHER, "its file list is missing: it is a release "
                                 "build, which requires one, and its slot is unfilled"),
    "another-magic": (slot_changed(lambda s: s.__setitem__(slice(0, 8), b"KESTRIN-")), "not a file list of ours"),
    "unfilled-with-entries": (slot_changed(header(1, 0)), "marked unfilled but holds entries"),
    # No slot at all.
    "no-dlist-section": (with_sections({b".text": b"\xcc" * 0x200}), "no \\.dlist section"),
    "a-smaller-section": (with_sections({fl.SECTION: unfilled_slot(0x200)}), "holds 512 bytes, not 4096"),
    "a-section-past-the-end": (LAUNCHER[:SLOT_AT + 0x200], "past the end of the file"),
    "not-a-pe": (b"@echo off\r\nKestrin_32.exe\r\n".ljust(0x400, b"\0"), "not a PE image"),
    "empty": (b"", "not a PE image"),
}


@pytest.mark.parametrize("image,why", DAMAGED.values(), ids=DAMAGED.keys())
def test_a_damaged_slot_is_refused(image, why):
    with pytest.raises(fl.FileListError, match=why):
        fl.read(image)


# The paths a file list names, shown as Python shows them, whatever bytes they are.
@pytest.mark.parametrize("paths", [
    [b"Ostrel.dll", b"WinIo.dll", *(p.encode() for p in fl.LISTED[2:])],
    [b"WinIo.dll", b"it's.dll"],
    [b'a"quote', b"both'\"", b"tab\tand\nlines\r", b"\x01\x7f", b"", b"res\\Other.exe"],
], ids=["swapped", "a-quote", "odd-bytes"])
def test_a_file_list_of_other_files_is_named_as_it_is(paths):
    def named(slot: bytearray) -> None:
        header(2, len(paths))(slot)
        slot[entry_at(0):] = bytes(len(slot) - entry_at(0))
        for i, path in enumerate(paths):
            path_of(i, path)(slot)
    shown = [p.decode("ascii") for p in paths]
    with pytest.raises(fl.FileListError) as refused:
        fl.read(slot_changed(named))
    assert str(refused.value) == f"its file list names {shown}, not {list(fl.LISTED)}"


@pytest.mark.parametrize("image,made", [
    (FILLED, LAUNCHER),
    (slot_changed(lambda s: s.__setitem__(SLOT_SIZE - 1, 1)), LAUNCHER),
    (DAMAGED["no-dlist-section"][0], DAMAGED["no-dlist-section"][0]),
    (DAMAGED["a-smaller-section"][0], DAMAGED["a-smaller-section"][0]),
], ids=["filled", "damaged", "no-slot", "a-smaller-section"])
def test_without_its_file_list_a_launcher_is_as_built(image, made):
    assert fl.without_file_list(image) == made


def test_a_file_without_a_slot_needs_no_program(monkeypatch, tmp_path):
    monkeypatch.setattr(fl, "PROGRAM", tmp_path / "file_list")
    with pytest.raises(fl.NoSlot):
        fl.read(DAMAGED["no-dlist-section"][0])
    with pytest.raises(FileNotFoundError, match="file_list is not built"):
        fl.read(LAUNCHER)


@pytest.mark.parametrize("entries,launcher,why", [
    (ENTRIES[:5], LAUNCHER, "a file list must name"),
    ([ENTRIES[1], ENTRIES[0], *ENTRIES[2:]], LAUNCHER, "a file list must name"),
    (ENTRIES, FILLED, "already carries a file list"),
    (ENTRIES, DAMAGED["no-dlist-section"][0], "no \\.dlist section"),
], ids=["too-few", "out-of-order", "already-filled", "no-slot"])
def test_a_file_list_is_written_only_whole_into_an_unfilled_slot(entries, launcher, why):
    with pytest.raises(fl.FileListError, match=why):
        fl.written(launcher, entries)


def disc_folder(root: Path) -> Path:
    return layout.lay_out(root, {path.replace("\\", "/"): path.encode() * 3
                                 for path in fl.LISTED})


def rewritten(path: str, data: bytes | None) -> Callable[[Path], None]:
    def change(folder: Path) -> None:
        target = folder / path
        target.parent.mkdir(parents=True, exist_ok=True)
        if data is None:
            target.unlink()
        else:
            target.write_bytes(data)
    return change


@pytest.mark.parametrize("change,found", [
    (rewritten("notes.txt", b"extra"), []),
    (rewritten("res/Other.exe", b"MZ"), []),
    (rewritten("Kestrin_64.exe", b"another program"),
     [r"Kestrin_64\.exe is not the file the disc was made with \(15 bytes, SHA-256 "
      + hashlib.sha256(b"another program").hexdigest() + r"; listed: 42 bytes, [0-9a-f]{64}\)"]),
    # Same size, other bytes: the digest tells.
    (rewritten("WinIo.dll", b"WinIo.dllWinIo.dllWinIo.dlX"),
     [r"WinIo\.dll is not the file the disc was made with \(27 bytes"]),
    (rewritten("res/Drassil.exe", None), [r"res\\Drassil\.exe is missing"]),
], ids=["extra-file", "extra-program", "changed", "same-size", "missing"])
def test_a_folder_held_against_its_list(change, found, tmp_path):
    folder = disc_folder(tmp_path / "disc")
    entries = fl.entries_of(folder)
    assert [e.path for e in entries] == list(fl.LISTED)
    assert entries[2] == fl.Entry("Kestrin_64.exe", 42,
                                  hashlib.sha256(b"Kestrin_64.exe" * 3).digest())
    change(folder)
    differences = fl.differences(entries, folder)
    assert len(differences) == len(found), differences
    for difference, pattern in zip(differences, found):
        assert re.match(pattern, difference), difference
