"""The shared program fixtures in tests/programs/: tiny PE files whose
headers carry only what decides whether Windows starts a program (machine,
EXE or DLL, subsystem and its version), and cases.tsv, what CreateProcess
does with each on a few Windows. The C++ preview's tests read the same
files, so both judgements answer to one table.

The files are written from FIXTURES (write(FOLDER)); test_programs.py
checks that the committed ones are what it writes."""

from __future__ import annotations

import struct
from dataclasses import dataclass
from pathlib import Path

from disc import layout, pe

FOLDER = layout.REPO / "tests" / "programs"
CASES = FOLDER / "cases.tsv"
SUBSYSTEM_EFI_APPLICATION = 10
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
IMAGE_FILE_32BIT_MACHINE = 0x0100
FILE_ALIGNMENT = 0x200


@dataclass(frozen=True)
class Program:
    machine: int
    subsystem: int
    version: tuple[int, int]  # the subsystem version
    dll: bool = False


def image(program: Program) -> bytes:
    """A PE file of headers only, no sections: enough for a loader's first
    judgement, which reads nothing else."""
    plus = program.machine == pe.MACHINE_X64
    characteristics = (IMAGE_FILE_EXECUTABLE_IMAGE
                       | (IMAGE_FILE_LARGE_ADDRESS_AWARE if plus else IMAGE_FILE_32BIT_MACHINE)
                       | (pe.IMAGE_FILE_DLL if program.dll else 0))
    optional_size = 0xF0 if plus else 0xE0
    dos = bytearray(0x40)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, len(dos))
    file_header = struct.pack("<HHIIIHH", program.machine, 0, 0, 0, 0, optional_size,
                              characteristics)
    # Magic and linker version, code/data sizes, entry point and base of code.
    optional = struct.pack("<HBBIIIII", 0x20B if plus else 0x10B, 2, 0, 0, 0, 0, 0, 0)
    optional += struct.pack("<Q", 0x140000000) if plus else struct.pack("<II", 0, 0x400000)
    optional += struct.pack("<IIHHHHHHIIIIHH", 0x1000, FILE_ALIGNMENT, *program.version,
                            0, 0, *program.version, 0, 0x1000, FILE_ALIGNMENT, 0,
                            program.subsystem, 0)
    # Stack and heap reserve and commit, loader flags, 16 empty directories.
    optional += struct.pack("<QQQQ" if plus else "<IIII", 0x100000, 0x1000, 0x100000, 0x1000)
    optional += struct.pack("<II", 0, 16) + bytes(16 * 8)
    assert len(optional) == optional_size
    headers = bytes(dos) + b"PE\0\0" + file_header + optional
    return headers.ljust(FILE_ALIGNMENT, b"\0")


GUI, CONSOLE = pe.IMAGE_SUBSYSTEM_WINDOWS_GUI, pe.IMAGE_SUBSYSTEM_WINDOWS_CUI
X86, X64 = pe.MACHINE_X86, pe.MACHINE_X64
FIXTURES: dict[str, bytes] = {
    "x86-gui-5.01.exe": image(Program(X86, GUI, (5, 1))),
    "x86-console-6.0.exe": image(Program(X86, CONSOLE, (6, 0))),
    "x86-console-3.10.exe": image(Program(X86, CONSOLE, (3, 10))),
    "x64-gui-5.02.exe": image(Program(X64, GUI, (5, 2))),
    "x86-gui-1.0.exe": image(Program(X86, GUI, (1, 0))),
    "x86-gui-10.0.exe": image(Program(X86, GUI, (10, 0))),
    "x86-dll-5.01.exe": image(Program(X86, GUI, (5, 1), dll=True)),
    "x86-native-5.01.exe": image(Program(X86, pe.IMAGE_SUBSYSTEM_NATIVE, (5, 1))),
    "x86-efi-5.01.exe": image(Program(X86, SUBSYSTEM_EFI_APPLICATION, (5, 1))),
    "text.exe": b"@echo off\r\nKestrin_32.exe\r\n",
}


def write(folder: Path = FOLDER) -> None:
    for name, data in FIXTURES.items():
        (folder / name).write_bytes(data)


@dataclass(frozen=True)
class Case:
    fixture: str
    windows: tuple[int, int]
    machine: str  # the Windows's own: x86 or x64
    verdict: str  # "starts" or the error number CreateProcess fails with


def cases(path: Path = CASES) -> list[Case]:
    found = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        fixture, windows, verdict = line.split("\t")
        version, machine = windows.split(" ")
        major, minor = version.split(".")
        found.append(Case(fixture, (int(major), int(minor)), machine, verdict))
    return found
