"""Our images marked to be copied whole when mapped from removable or
network media (tooling/run_from_swap.py): the two flags set and nothing
else changed but the checksum, which matches pefile's, on each build's
files as ld leaves them (flags taken off again) and on the shared fixtures."""

from __future__ import annotations

import struct

import pefile
import pytest

from tooling import run_from_swap
from tooling.disc import layout
from tests.tooling.disc import programs

IMAGES = [programs.FOLDER / "x86-gui-5.01.exe", programs.FOLDER / "x64-gui-5.02.exe",
          programs.FOLDER / "x86-dll-5.01.exe"]


def header(data: bytes) -> tuple[int, int]:
    pe = pefile.PE(data=data, fast_load=True)
    return pe.FILE_HEADER.Characteristics, pe.OPTIONAL_HEADER.CheckSum


@pytest.mark.parametrize("path", IMAGES, ids=[p.name for p in IMAGES])
def test_the_flags_are_set_and_the_checksum_made_again(path):
    data = path.read_bytes()
    marked = run_from_swap.with_run_from_swap(data)
    flags, checksum = header(marked)
    assert flags == header(data)[0] | run_from_swap.RUN_FROM_SWAP
    assert checksum == pefile.PE(data=marked, fast_load=True).generate_checksum()
    # Only the flags' two bytes and the checksum's four differ.
    assert len(marked) == len(data)
    assert sum(a != b for a, b in zip(marked, data)) <= 6
    assert run_from_swap.with_run_from_swap(marked) == marked


@pytest.mark.parametrize("name", ["Launcher.exe", "WinIo.dll", "Ostrel.dll"])
def test_each_shipped_file_carries_them(name):
    path = layout.dist_dir(layout.SHIPPED_BUILD) / name
    if not path.is_file():
        pytest.skip(f"{path} is not built (cmake --workflow --preset win32)")
    flags, checksum = header(path.read_bytes())
    assert flags & run_from_swap.RUN_FROM_SWAP == run_from_swap.RUN_FROM_SWAP
    assert checksum == pefile.PE(str(path), fast_load=True).generate_checksum()


@pytest.mark.parametrize("data,why", [
    (b"", "no MZ header"),
    (b"MZ" + b"\0" * 62, "no PE header"),
    (b"MZ" + b"\0" * 58 + struct.pack("<I", 64) + b"NE\0\0" + b"\0" * 100, "no PE header"),
], ids=["empty", "dos-only", "not-pe"])
def test_what_is_no_pe_image_is_refused(data, why):
    with pytest.raises(run_from_swap.NotAnImage, match=why):
        run_from_swap.with_run_from_swap(data)
