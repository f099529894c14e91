"""The disc: which file goes where, and where each comes from, and the
product's names. The one definition that the demo, the benchmark, the
end-to-end suite, the disc image and the disc check lay out or read
(python3 -m tooling lay_out_disc lays one out).

A disc is a payload (the setup programs, the board-model tools and whatever
else a vendor ships) with our files added: the launcher and its two
libraries from the 32-bit build that ships (dist/win32: Launcher.exe,
WinIo.dll, Ostrel.dll; a release's from dist/win32-release, whose launcher
requires its file list) and autorun.inf. Without --payload the payload is our
sample one: the stand-in program (tests/doubles/stand-in/StandIn.cpp) under the names the
launcher starts, Kestrin_64.exe built for 64-bit Windows and the others for
32-bit Windows, as a vendor's would be.
"""

from __future__ import annotations

import os
import shutil
import stat
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]

PRODUCT_NAME = "Drivers & Utilities"
PUBLISHER = "VORTANEX"
PRODUCT_URL = "https://vortanex.example/drivers"
IMAGE_NAME = "drivers-and-utilities.iso"
# ECMA-119 wants [A-Z0-9_]; Joliet keeps 16 characters. Windows shows
# autorun.inf's label instead where it reads one.
VOLUME_ID = "DRIVERS_UTILS"

LAUNCHER_FILES = ("Launcher.exe", "WinIo.dll", "Ostrel.dll")
# The bits of the stand-in each program is on the sample disc.
PROGRAM_BITS = {"Kestrin_64.exe": 64, "Kestrin_32.exe": 32,
                "res/Quorvel.exe": 32, "res/Drassil.exe": 32}
SHIPPED_BUILD = "win32"
# The shipped build as a release makes it (CMakePresets.json): its launcher
# requires its file list, so one signed with its slot unfilled stops at the
# gate. A disc laid out for developers takes SHIPPED_BUILD's, which runs
# without one.
RELEASE_BUILD = "win32-release"
# The board-model tools, which report the model in the registry.
TOOLS = ("res/Quorvel.exe", "res/Drassil.exe")
# Windows offers to open Launcher.exe, with its icon, when the disc goes in.
AUTORUN = REPO / "product" / "resources" / "autorun.inf"
OUR_FILES = (*LAUNCHER_FILES, "autorun.inf")


@dataclass(frozen=True)
class Needed:
    """A file the launcher starts or loads: what it is for, and the machines
    it may be built for."""
    purpose: str
    machines: frozenset


X86, X64 = "x86", "x64"
# Everything the launcher starts or loads, by its path on the disc. The
# shipped launcher is 32-bit, so it loads 32-bit libraries only. The tools
# run only on 64-bit Windows (see product/launcher/LaunchPlan.cpp), where either
# build starts.
NEEDED = {
    "Launcher.exe": Needed("the launcher itself, which autorun.inf opens", frozenset({X86})),
    "WinIo.dll": Needed("the driver library the launcher loads", frozenset({X86})),
    "Ostrel.dll": Needed("the version library the launcher loads", frozenset({X86})),
    "Kestrin_64.exe": Needed("the setup program the launcher starts on 64-bit Windows",
                             frozenset({X64})),
    "Kestrin_32.exe": Needed("the setup program the launcher starts on 32-bit Windows",
                             frozenset({X86})),
    "res/Quorvel.exe": Needed("the board-model tool the launcher starts on 64-bit Windows "
                              "before Windows 11", frozenset({X86, X64})),
    "res/Drassil.exe": Needed("the board-model tool the launcher starts on Windows 11 and "
                              "Server 2025", frozenset({X86, X64})),
}


class PayloadError(Exception):
    pass


def dist_dir(build: str) -> Path:
    """Where a preset leaves the files that ship (see CMakePresets.json)."""
    return REPO / "dist" / build


def build_dir(build: str) -> Path:
    return REPO / "build" / build


def stand_in(bits: int) -> Path:
    return build_dir(f"win{bits}") / "stand-ins" / "StandIn.exe"


# What the launcher would do on a PC, for QA and support: beside the image
# in a release, never on the disc.
PREVIEW = "LauncherPreview.exe"


def preview(bits: int) -> Path:
    return build_dir(f"win{bits}") / "preview" / PREVIEW


def sample_payload() -> dict[str, Path]:
    return {name: stand_in(bits) for name, bits in PROGRAM_BITS.items()}


def payload_files(folder: Path) -> dict[str, Path]:
    """Every file of a vendor's payload folder, by its path on the disc,
    and every empty folder (a folder Path, kept as one on the disc). A link
    is followed, to a folder too; one that leads nowhere, or back into a
    folder it is in, is refused with its path, as is anything that is
    neither file nor folder. Our files come from our build, so the payload
    must not bring its own."""
    if not folder.is_dir():
        raise PayloadError(f"the payload {folder} is not a folder")
    files: dict[str, Path] = {}
    _walk(folder, folder, set(), files)
    ours = {name.lower() for name in OUR_FILES}
    clashes = sorted(name for name in files if name.lower() in ours)
    if clashes:
        raise PayloadError(f"the payload {folder} brings its own {', '.join(clashes)}; "
                           "the disc takes these from the launcher's build")
    return files


def _walk(root: Path, here: Path, above: set[tuple[int, int]], files: dict[str, Path]) -> None:
    here_stat = here.stat()
    above = above | {(here_stat.st_dev, here_stat.st_ino)}
    entries = sorted(here.iterdir())
    if not entries and here != root:
        files[here.relative_to(root).as_posix()] = here
    for path in entries:
        name = path.relative_to(root).as_posix()
        try:
            found = path.stat()
        except FileNotFoundError:
            raise PayloadError(f"the payload's {name} is a broken link (to {os.readlink(path)}); "
                               "mend or remove it") from None
        except OSError as error:  # ELOOP: links that lead to each other
            raise PayloadError(f"the payload's {name} is a link that can't be followed: "
                               f"{error.strerror}") from None
        if stat.S_ISDIR(found.st_mode):
            if (found.st_dev, found.st_ino) in above:
                raise PayloadError(f"the payload's {name} is a link to a folder it is in "
                                   "(a loop); mend or remove it")
            _walk(root, path, above, files)
        elif stat.S_ISREG(found.st_mode):
            files[name] = path
        else:
            raise PayloadError(f"the payload's {name} is neither a file nor a folder")


def disc_files(launcher_build: str = SHIPPED_BUILD, payload: Path | None = None) -> dict[str, Path]:
    """Path on the disc -> the file it is a copy of: the payload (the sample
    one by default) and our files."""
    files = sample_payload() if payload is None else payload_files(payload)
    files.update({name: dist_dir(launcher_build) / name for name in LAUNCHER_FILES})
    files["autorun.inf"] = AUTORUN
    return files


def disc_files_64() -> dict[str, Path]:
    """The 64-bit sample disc: the 64-bit build's launcher and libraries, and
    every program 64-bit, so it runs where no 32-bit program can."""
    files = disc_files("win64")
    files.update({name: stand_in(64) for name in PROGRAM_BITS})
    return files


def lay_out(dest: Path, files: dict[str, Path | bytes | None]) -> Path:
    """A fresh disc folder at `dest`. A value may be a file to copy, a
    folder to make (empty), bytes to write, or None to leave that file out."""
    missing = [str(source) for source in files.values()
               if isinstance(source, Path) and not (source.is_file() or source.is_dir())]
    if missing:
        raise FileNotFoundError("not built yet (run scripts/build.sh): " + ", ".join(missing))
    if dest.exists():
        shutil.rmtree(dest)
    dest.mkdir(parents=True)
    for name, source in files.items():
        if source is None:
            continue
        target = dest / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(source, Path) and source.is_dir():
            target.mkdir(exist_ok=True)
        elif isinstance(source, bytes):
            target.write_bytes(source)
        else:
            shutil.copyfile(source, target)
    return dest
