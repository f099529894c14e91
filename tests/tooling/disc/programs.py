"""The shared program fixtures in tests/programs/: tiny PE files whose
headers carry only what decides whether Windows starts a program (machine,
EXE or DLL, the executable-image flag, subsystem and its version, headers
and sections within the file), DOS and 16-bit (NE, LE) programs, and
cases.tsv, what CreateProcess does with each on a few Windows. The
judgement's C++ tests read the same files and table, and the disc check's
path to that judgement answers the table too (test_programs.py).

The files are written from FIXTURES (write(FOLDER)); test_programs.py
checks that the committed ones are what it writes."""

from __future__ import annotations

import struct
from dataclasses import dataclass
from pathlib import Path

from tooling.disc import layout, pe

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
    executable: bool = True       # IMAGE_FILE_EXECUTABLE_IMAGE
    sections: int = 0             # each of one file alignment of raw data
    headers_size: int | None = None  # SizeOfHeaders; None: as far as the headers reach
    new_header_at: int = 0x40     # e_lfanew: where "PE\0\0" is
    # PointerToRawData of one more section, of uninitialized data only
    # (SizeOfRawData 0); None: no such section.
    empty_section_raw_at: int | None = None
    # The machine whose kind of optional header (PE32, PE32+) it has; None:
    # its own.
    header_of: int | None = None


def image(program: Program) -> bytes:
    """A PE file of headers and, if asked, empty sections: enough for a
    loader's judgement, which reads nothing else."""
    plus = (program.header_of or program.machine) == pe.MACHINE_X64
    count = program.sections + (program.empty_section_raw_at is not None)
    characteristics = ((IMAGE_FILE_EXECUTABLE_IMAGE if program.executable else 0)
                       | (IMAGE_FILE_LARGE_ADDRESS_AWARE if plus else IMAGE_FILE_32BIT_MACHINE)
                       | (pe.IMAGE_FILE_DLL if program.dll else 0))
    optional_size = 0xF0 if plus else 0xE0
    dos = bytearray(program.new_header_at)
    dos[:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, len(dos))
    file_header = struct.pack("<HHIIIHH", program.machine, count, 0, 0, 0,
                              optional_size, characteristics)
    # Magic and linker version, code/data sizes, entry point and base of code.
    optional = struct.pack("<HBBIIIII", 0x20B if plus else 0x10B, 2, 0, 0, 0, 0, 0, 0)
    optional += struct.pack("<Q", 0x140000000) if plus else struct.pack("<II", 0, 0x400000)
    image_size = 0x1000 * (1 + count)
    headers_end = len(dos) + 24 + optional_size + 40 * count
    raw_at = -(-headers_end // FILE_ALIGNMENT) * FILE_ALIGNMENT
    optional += struct.pack("<IIHHHHHHIIIIHH", 0x1000, FILE_ALIGNMENT, *program.version,
                            0, 0, *program.version, 0, image_size,
                            raw_at if program.headers_size is None else program.headers_size, 0,
                            program.subsystem, 0)
    # Stack and heap reserve and commit, loader flags, 16 empty directories.
    optional += struct.pack("<QQQQ" if plus else "<IIII", 0x100000, 0x1000, 0x100000, 0x1000)
    optional += struct.pack("<II", 0, 16) + bytes(16 * 8)
    assert len(optional) == optional_size
    headers = bytes(dos) + b"PE\0\0" + file_header + optional
    for i in range(program.sections):
        # Name, virtual size and address, raw size and pointer; code, readable.
        headers += struct.pack("<8sIIII12xI", f".s{i}".encode(), FILE_ALIGNMENT,
                               0x1000 * (1 + i), FILE_ALIGNMENT, raw_at + FILE_ALIGNMENT * i,
                               0x60000020)
    if program.empty_section_raw_at is not None:
        # Uninitialized data, readable and writable: nothing of it in the file.
        headers += struct.pack("<8sIIII12xI", b".bss", FILE_ALIGNMENT,
                               0x1000 * (1 + program.sections), 0, program.empty_section_raw_at,
                               0xC0000080)
    return headers.ljust(raw_at, b"\0") + bytes([0xC3]) * FILE_ALIGNMENT * program.sections


def dos_program(new_header: bytes = b"") -> bytes:
    """An MZ program whose code ends it (mov ax, 4C00h; int 21h), and, if
    given, a new header of a 16-bit kind ("NE", "LE") behind it, as a
    16-bit Windows or DOS-extender program has."""
    header = bytearray(0x40)
    header[:2] = b"MZ"
    code = b"\xB8\x00\x4C\xCD\x21"
    size = len(header) + len(code)
    # Bytes in the last page, pages, no relocations, header paragraphs,
    # memory wanted, stack and entry at the code's start.
    struct.pack_into("<HHHHHHHHHHHH", header, 2, size % 512, -(-size // 512), 0, 4, 0x10,
                     0xFFFF, 0, 0x100, 0, 0, 0, 0x40)
    struct.pack_into("<I", header, 0x3C, 0x80 if new_header else 0)
    stub = (bytes(header) + code).ljust(0x80, b"\0")
    return stub + new_header.ljust(0x40, b"\0") if new_header else bytes(header) + code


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
    # The edges of each rule: the oldest subsystem version Windows takes and
    # the ones below (3.9: the minor is a number, not a decimal digit);
    # Windows 7's own version and the minor one above it.
    "x86-console-3.0.exe": image(Program(X86, CONSOLE, (3, 0))),
    "x86-console-3.9.exe": image(Program(X86, CONSOLE, (3, 9))),
    "x86-gui-6.1.exe": image(Program(X86, GUI, (6, 1))),
    "x86-gui-6.2.exe": image(Program(X86, GUI, (6, 2))),
    "pe-without-mz.exe": b"\0\0" + image(Program(X86, GUI, (5, 1)))[2:],
    "x86-gui-5.01-not-executable.exe": image(Program(X86, GUI, (5, 1), executable=False)),
    "x86-gui-5.01-headers-past-the-end.exe":
        image(Program(X86, GUI, (5, 1), headers_size=FILE_ALIGNMENT + 1)),
    # Sections whose raw data the file holds whole, and the same one byte
    # short (an interrupted copy).
    "x64-gui-5.02-sections.exe": image(Program(X64, GUI, (5, 2), sections=2)),
    "x64-gui-5.02-cut.exe": image(Program(X64, GUI, (5, 2), sections=2))[:-1],
    # An x64 image with the optional header of a 32-bit one (magic 0x10B).
    "x64-gui-5.02-pe32-header.exe": image(Program(X64, GUI, (5, 2), header_of=X86)),
    # A section without raw data whose PointerToRawData lies past the
    # file's end: the loader maps nothing of it from the file.
    "x64-gui-5.02-empty-section-past-the-end.exe":
        image(Program(X64, GUI, (5, 2), sections=1, empty_section_raw_at=0x10000)),
    # Headers beyond the first 4 KiB, which a reader must go on to read.
    "x64-gui-5.02-far-headers.exe": image(Program(X64, GUI, (5, 2), sections=1,
                                                  new_header_at=0x1100)),
    "dos.exe": dos_program(),
    "ne.exe": dos_program(b"NE\x05\x0A"),
    "le.exe": dos_program(b"LE\0\0"),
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
