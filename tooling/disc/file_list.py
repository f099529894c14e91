"""The list of the files the launcher loads and starts, as the release
writes it into Launcher.exe before signing it: for each, its path on the
disc, its size and its SHA-256. A launcher that carries a list loads and
starts only files that match it; one without (a developer's build) loads
and starts what it finds, as it always has.

The list lives in a slot of its own, the PE section `.dlist` that the build
leaves unfilled (product/launcher/FileList.h reads the same bytes):

    offset  size  what
         0    16  magic b"VORTANEX-DISCLST"
        16     4  version, 1
        20     4  filled: 0 no list, 1 a list
        24     4  count of entries
        28     4  0
        32   112  each entry: the path, ASCII with backslashes, NUL-padded
                  to 72 bytes; the size, 8 bytes; the SHA-256, 32 bytes

All numbers little-endian; every byte past the last entry is 0. A filled
list names each of LISTED once, in that order.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass
from pathlib import Path

from tooling.disc import pe, sums

SECTION = b".dlist"
SLOT_SIZE = 4096
MAGIC = b"VORTANEX-DISCLST"
VERSION = 1
HEADER = struct.Struct("<16sIIII")
ENTRY = struct.Struct("<72sQ32s")
# Every file the launcher loads or starts, as it names them.
LISTED = ("WinIo.dll", "Ostrel.dll", "Kestrin_64.exe", "Kestrin_32.exe",
          "res\\Quorvel.exe", "res\\Drassil.exe")


class FileListError(Exception):
    pass


class NoSlot(FileListError):
    """Not a launcher with a slot for a list: no PE image, or one built
    before the slot was."""


@dataclass(frozen=True)
class Entry:
    path: str  # as the launcher names it: backslashes
    size: int
    sha256: bytes

    def disc_path(self) -> str:
        return self.path.replace("\\", "/")


def _slot(image: bytes) -> tuple[int, int]:
    """The slot's offset and size in the file."""
    try:
        found = pe.PeImage(image).named_sections.get(SECTION)
    except (pe.PeError, struct.error) as error:
        raise NoSlot(f"not a PE image: {error}") from error
    if found is None:
        raise NoSlot("it has no .dlist section, so no slot for the list")
    offset, size = found
    if size < SLOT_SIZE:
        raise FileListError(f"its .dlist section holds {size} bytes, not {SLOT_SIZE}")
    if offset + SLOT_SIZE > len(image):
        raise FileListError("its .dlist section lies past the end of the file")
    return offset, SLOT_SIZE


def read(image: bytes) -> list[Entry] | None:
    """The launcher's list; None when its slot is unfilled. Raises
    FileListError when it has no slot, or a list it would refuse."""
    offset, size = _slot(image)
    slot = image[offset:offset + size]
    magic, version, filled, count, reserved = HEADER.unpack_from(slot)
    if magic != MAGIC or version != VERSION or reserved != 0:
        raise FileListError("its .dlist section is not a list of ours")
    if filled == 0:
        if any(slot[HEADER.size:]) or count:
            raise FileListError("its list is marked unfilled but holds entries")
        return None
    if filled != 1:
        raise FileListError(f"its list's filled mark is {filled}")
    if HEADER.size + count * ENTRY.size > size:
        raise FileListError(f"its list claims {count} entries, more than the slot holds")
    entries = []
    for i in range(count):
        raw_path, file_size, digest = ENTRY.unpack_from(slot, HEADER.size + i * ENTRY.size)
        path, _, padding = raw_path.partition(b"\0")
        if any(padding) or not path.isascii():
            raise FileListError(f"its entry {i + 1} has a malformed path")
        entries.append(Entry(path.decode("ascii"), file_size, digest))
    if tuple(e.path for e in entries) != LISTED:
        raise FileListError(f"its list names {[e.path for e in entries]}, not {list(LISTED)}")
    if any(slot[HEADER.size + count * ENTRY.size:]):
        raise FileListError("its slot holds bytes past the list")
    return entries


def written(image: bytes, entries: list[Entry]) -> bytes:
    """`image` (an unsigned launcher with an unfilled slot) with `entries`
    written into its slot. The same entries give the same bytes."""
    if tuple(e.path for e in entries) != LISTED:
        raise FileListError(f"a list must name {list(LISTED)}")
    if read(image) is not None:
        raise FileListError("the launcher already carries a list")
    offset, size = _slot(image)
    slot = bytearray(size)
    HEADER.pack_into(slot, 0, MAGIC, VERSION, 1, len(entries), 0)
    for i, entry in enumerate(entries):
        ENTRY.pack_into(slot, HEADER.size + i * ENTRY.size, entry.path.encode("ascii"),
                        entry.size, entry.sha256)
    return _with_slot(image, offset, bytes(slot))


def _with_slot(image: bytes, offset: int, slot: bytes) -> bytes:
    """`image` with `slot` at `offset`, and its PE checksum, when the linker
    set one, made right again: signing tools and `unfilled` recompute it,
    and the launcher taken out of a release must be the built one."""
    changed = image[:offset] + slot + image[offset + len(slot):]
    at = pe.PeImage(image).checksum_at
    if struct.unpack_from("<I", image, at)[0] == 0:
        return changed
    return changed[:at] + struct.pack("<I", pe.checksum(changed)) + changed[at + 4:]


def unfilled(image: bytes) -> bytes:
    """`image` with its slot as the build leaves it: the launcher the list
    was written into."""
    offset, size = _slot(image)
    slot = bytearray(size)
    HEADER.pack_into(slot, 0, MAGIC, VERSION, 0, 0, 0)
    return _with_slot(image, offset, bytes(slot))


def without_list(image: bytes) -> bytes:
    """`image` as the build made it: `unfilled`, and as it is when it has
    no slot at all."""
    try:
        return unfilled(image)
    except FileListError:
        return image


def entries_of(folder: Path) -> list[Entry]:
    """The list for the disc laid out in `folder`, from its files as they
    are. Raises FileNotFoundError for a listed file that is missing."""
    return [Entry(path, *_measured(folder / path.replace("\\", "/"))) for path in LISTED]


def _measured(path: Path) -> tuple[int, bytes]:
    """The size and SHA-256 of `path`, read in blocks: a setup program may be
    large."""
    return path.stat().st_size, bytes.fromhex(sums.sha256(path))


def difference(entry: Entry, path: Path) -> str | None:
    """Why `path`, the file `entry` lists, is not as listed, in a sentence;
    None when it is."""
    if not path.is_file():
        return f"{entry.path} is missing"
    size, digest = _measured(path)
    if size == entry.size and digest == entry.sha256:
        return None
    return (f"{entry.path} is not the file the disc was made with ({size} bytes, "
            f"SHA-256 {digest.hex()}; listed: {entry.size} bytes, {entry.sha256.hex()})")


def differences(entries: list[Entry], folder: Path) -> list[str]:
    """Each listed file in `folder` that is missing or not the one listed,
    in a sentence."""
    return [found for entry in entries
            if (found := difference(entry, folder / entry.disc_path()))]
