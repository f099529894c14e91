"""The file list: the files the launcher loads and starts, as the release
writes them into Launcher.exe before signing it: for each, its path on the
disc, its size and its SHA-256. A launcher that carries a file list loads
and starts only files that match it; one without loads and starts what it
finds, as it always has, if it is a developer's build, and stops at once if
it is a release build's, which requires one (its slot says which).

The file list lives in a slot of its own at the start of the PE section
`.dlist`, which the build leaves unfilled. Its format has one home, the
launcher's product/launcher/FileList.h: the slot is read and written by the
host preset's file_list (tooling/native), which calls it, so no Python
restates the format. Here: finding the section, walking a disc folder for
its file list, and holding a folder against a file list.
"""

from __future__ import annotations

import struct
import tempfile
from dataclasses import dataclass
from pathlib import Path

from tooling import processes
from tooling.disc import pe, sums
from tooling.plans import host

PROGRAM = host.program("file_list")
# Reading or writing a slot takes milliseconds; the limit only ends a wedged run.
TIME_LIMIT_S = 60
# The section the build leaves the slot in (FileList.h's kFileListSection).
SECTION = b".dlist"
# The listed files: every file the launcher loads or starts, as it names
# them, in the file list's order: FileList.h's kListedFiles, as file_list
# refuses to write any other.
LISTED = ("WinIo.dll", "Ostrel.dll", "Kestrin_64.exe", "Kestrin_32.exe",
          "res\\Quorvel.exe", "res\\Drassil.exe")
# file_list's exit code for a slot or a file list it refuses, saying why.
REFUSED = 1


class FileListError(Exception):
    pass


class NoSlot(FileListError):
    """Not a launcher with a slot for a file list: no PE image, or one built
    before the slot was."""


@dataclass(frozen=True)
class Entry:
    path: str  # as the launcher names it: backslashes
    size: int
    sha256: bytes

    def disc_path(self) -> str:
        return self.path.replace("\\", "/")


def _section(image: bytes) -> tuple[int, int]:
    """The offset and size of the section that holds the slot."""
    try:
        found = pe.PeImage(image).named_sections.get(SECTION)
    except (pe.PeError, struct.error) as error:
        raise NoSlot(f"not a PE image: {error}") from error
    if found is None:
        raise NoSlot("it has no .dlist section, so no slot for the file list")
    return found


def _ran(command: str, image: bytes, entries: list[Entry] | None = None) -> tuple[str, bytes]:
    """What file_list's `command` printed of `image`'s slot, and the image it
    made (write and unfill; else no bytes). Raises FileListError with its
    reason when it refuses."""
    offset, size = _section(image)
    if not PROGRAM.is_file():
        raise FileNotFoundError(host.not_built(PROGRAM))
    with tempfile.TemporaryDirectory(prefix="file-list-") as folder:
        given, made = Path(folder) / "image", Path(folder) / "made"
        given.write_bytes(image)
        argv = [str(PROGRAM), command, str(given), str(offset), str(size)]
        makes = command in ("write", "unfill")
        if makes:
            argv.append(str(made))
        lines = None if entries is None else "".join(
            f"{e.path}\t{e.size}\t{e.sha256.hex()}\n" for e in entries)
        result = processes.run(argv, timeout=TIME_LIMIT_S, input=lines, check=False)
        if result.returncode == REFUSED:
            raise FileListError(result.stdout.strip())
        if result.returncode != 0:
            raise processes.CommandFailed(argv, result.returncode, result.output)
        return result.stdout, made.read_bytes() if makes else b""


def read(image: bytes) -> list[Entry] | None:
    """The launcher's file list; None when its slot is unfilled. Raises
    FileListError when it has no slot, or a file list it would refuse."""
    said = _ran("read", image)[0].splitlines()
    if said == ["unfilled"]:
        return None
    return [Entry(path, int(size), bytes.fromhex(digest))
            for path, size, digest in (line.split("\t") for line in said)]


def required(image: bytes) -> bool:
    """Whether the launcher's build requires its file list (a release build,
    the win32-release preset): left unfilled, its slot is a damaged file
    list, which `read` refuses as the launcher does. Raises FileListError
    when it has no slot of ours."""
    return _ran("need", image)[0].strip() == "required"


def is_unfilled(image: bytes) -> bool:
    """Whether the launcher's slot is as its build leaves it, unfilled,
    whichever build it is. Raises FileListError when it has no slot of ours."""
    return unfilled(image) == image


def written(image: bytes, entries: list[Entry]) -> bytes:
    """`image` (an unsigned launcher with an unfilled slot, of either build)
    with `entries` written into its slot. The same entries give the same
    bytes."""
    return _with_checksum(image, _ran("write", image, entries)[1])


def _with_checksum(image: bytes, changed: bytes) -> bytes:
    """`changed`, `image` with another slot, and its PE checksum, when the
    linker set one, made right again: signing tools and `unfilled` recompute
    it, and the launcher taken out of a release must be the built one."""
    at = pe.PeImage(image).checksum_at
    if struct.unpack_from("<I", image, at)[0] == 0:
        return changed
    return changed[:at] + struct.pack("<I", pe.checksum(changed)) + changed[at + 4:]


def unfilled(image: bytes) -> bytes:
    """`image` with its slot as the build leaves it: the launcher the file
    list was written into."""
    return _with_checksum(image, _ran("unfill", image)[1])


def without_file_list(image: bytes) -> bytes:
    """`image` as the build made it: `unfilled`, and as it is when it has
    no slot at all."""
    try:
        return unfilled(image)
    except FileListError:
        return image


def entries_of(folder: Path) -> list[Entry]:
    """The file list for the disc laid out in `folder`, from its files as they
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
