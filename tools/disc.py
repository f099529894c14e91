"""The disc: which file goes where, and where each comes from. The one
definition that the demo, the benchmark, the end-to-end suite and the disc
image all lay out.

    python3 tools/disc.py DEST [--launcher-build win32|win64]

What ships is the 32-bit build (dist/win32: Launcher.exe, WinIo.dll,
Ostrel.dll). The setup programs and board-model tools are our stand-in
program (stand-ins/StandIn.cpp) under their names: Kestrin_64.exe built for
64-bit Windows, the others for 32-bit Windows, as a vendor's would be.
"""

from __future__ import annotations

import argparse
import shutil
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent

LAUNCHER_FILES = ("Launcher.exe", "WinIo.dll", "Ostrel.dll")
# The bits of the stand-in each program is on the disc.
PROGRAM_BITS = {"Kestrin_64.exe": 64, "Kestrin_32.exe": 32,
                "res/Quorvel.exe": 32, "res/Drassil.exe": 32}
SHIPPED_BUILD = "win32"
# Windows offers to open Launcher.exe, with its icon, when the disc goes in.
AUTORUN = REPO / "resources" / "autorun.inf"


def dist_dir(build: str) -> Path:
    """Where a preset leaves the files that ship (see CMakePresets.json)."""
    return REPO / "dist" / build


def build_dir(build: str) -> Path:
    return REPO / "build" / build


def stand_in(bits: int) -> Path:
    return build_dir(f"win{bits}") / "stand-ins" / "StandIn.exe"


def disc_files(launcher_build: str = SHIPPED_BUILD) -> dict[str, Path]:
    """Path on the disc -> the built file it is a copy of."""
    files = {name: dist_dir(launcher_build) / name for name in LAUNCHER_FILES}
    files.update({name: stand_in(bits) for name, bits in PROGRAM_BITS.items()})
    files["autorun.inf"] = AUTORUN
    return files


def lay_out(dest: Path, files: dict[str, Path | bytes | None]) -> Path:
    """A fresh disc folder at `dest`. A value may be a file to copy, bytes to
    write, or None to leave that file out."""
    missing = [str(source) for source in files.values()
               if isinstance(source, Path) and not source.is_file()]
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
        if isinstance(source, bytes):
            target.write_bytes(source)
        else:
            shutil.copyfile(source, target)
    return dest


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dest", type=Path)
    parser.add_argument("--launcher-build", choices=("win32", "win64"), default=SHIPPED_BUILD)
    args = parser.parse_args()
    try:
        lay_out(args.dest, disc_files(args.launcher_build))
    except FileNotFoundError as error:
        print(f"disc.py: {error}", file=sys.stderr)
        return 1
    for name in sorted(disc_files(args.launcher_build)):
        print(f"  {args.dest / name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
