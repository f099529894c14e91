"""The disc check on broken discs: each is a copy of the test-signed sample
disc with one fault, and the check must reject it and name that fault.
Most are checked as a folder; those marked `image` are written as an ISO
image first, as a disc engineer would check one."""

from __future__ import annotations

import json
import re
import shutil
import struct
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest

from tooling import run_from_swap
from tooling.disc import check as disc_check
from tooling.disc import file_list, iso, pe, signing
from tooling.disc import layout as disc
from tests.tooling.disc import programs
from tests.tooling.helpers import ISO, WORK, check
from tooling.release.make import source_date_epoch


@dataclass(frozen=True)
class Scratch:
    key: signing.SigningKey
    vendor_key: signing.SigningKey
    folder: Path


def built(name: str) -> Path:
    """Our file as the release under test takes it from its build."""
    return disc.disc_files(disc.RELEASE_BUILD)[name]


def developers(name: str) -> Path:
    """Our file as a developer's build leaves it: its launcher runs without
    a file list."""
    return disc.disc_files()[name]


def put_signed(folder: Path, name: str, source: Path | bytes, key, digests=signing.SIGNATURE_DIGESTS):
    target = folder / name
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(source if isinstance(source, bytes) else source.read_bytes())
    signing.sign(target, key, source_date_epoch(), digests)


def signed_as(name: str, source: Path | bytes, digests=signing.SIGNATURE_DIGESTS, other_ca=False):
    def make(folder, s):
        key = signing.make_test_ca(s.folder / "other-ca", name="Another test CA") if other_ca else s.key
        put_signed(folder, name, source, key, digests)
    return make


def copied(name: str, source: Path | bytes):
    def make(folder, s):
        target = folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(source if isinstance(source, bytes) else source.read_bytes())
    return make


def removed(name: str):
    def make(folder, s):
        (folder / name).unlink()
    return make


def renamed(old: str, new: str):
    def make(folder, s):
        (folder / new).parent.mkdir(parents=True, exist_ok=True)
        (folder / old).rename(folder / new)
    return make


def added(*names: str):
    def make(folder, s):
        for name in names:
            (folder / name).parent.mkdir(parents=True, exist_ok=True)
            (folder / name).write_text("notes\r\n")
    return make


def flipped(name: str, at: int = 0x410):
    """A byte past the headers changed: the signature's digest covers it."""
    def make(folder, s):
        data = bytearray((folder / name).read_bytes())
        data[at] ^= 0xFF
        (folder / name).write_bytes(bytes(data))
    return make


def for_arm64(source: Path) -> bytes:
    data = bytearray(source.read_bytes())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<H", data, pe + 4, 0xAA64)
    return bytes(data)


def linked_for(source: Path, major: int, minor: int) -> bytes:
    """A copy whose subsystem version asks for Windows major.minor: the
    optional header follows the 24-byte file header, and MajorSubsystemVersion
    and MinorSubsystemVersion lie 48 bytes into it."""
    data = bytearray(source.read_bytes())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    struct.pack_into("<HH", data, pe + 24 + 48, major, minor)
    return bytes(data)


def without_run_from_swap(source: Path) -> bytes:
    """A copy whose file header no longer asks to be copied whole to the page
    file: the flags tooling/run_from_swap.py sets, taken off again."""
    data = bytearray(source.read_bytes())
    at = struct.unpack_from("<I", data, 0x3C)[0] + run_from_swap.CHARACTERISTICS_AT
    flags = struct.unpack_from("<H", data, at)[0] & ~run_from_swap.RUN_FROM_SWAP
    struct.pack_into("<H", data, at, flags)
    return bytes(data)


def empty_folder(name: str):
    def make(folder, s):
        (folder / name).mkdir(parents=True)
    return make


def vendor_signed_then_changed(folder, s):
    put_signed(folder, "utilities/Monitor.exe", disc.stand_in(32), s.vendor_key, ("sha256",))
    flipped("utilities/Monitor.exe")(folder, s)


def autorun(text: str, encoding: str = "ascii"):
    return copied("autorun.inf", text.replace("\n", "\r\n").encode(encoding))


def launcher_with(old: bytes, new: bytes):
    """A Launcher.exe whose resources the signing step would have altered."""
    data = built("Launcher.exe").read_bytes()
    assert len(old) == len(new) and old in data
    return signed_as("Launcher.exe", data.replace(old, new, 1))


def as_it_is(folder, s):
    pass


@dataclass(frozen=True)
class Broken:
    name: str
    make: Callable
    fault: str  # what the check must report, a regular expression
    image: bool = False
    volume_id: str = disc.VOLUME_ID
    also: tuple[str, ...] = ()  # further faults the same break must bring


# The end-to-end suite's test doubles of our libraries: 32-bit, built beside them.
DOUBLES = disc.build_dir(disc.SHIPPED_BUILD) / "e2e" / "doubles"
# The broken files tests/checks/CMakeLists.txt builds for the checks of the built files.
PE_FIXTURES = disc.build_dir(disc.SHIPPED_BUILD) / "tests" / "checks" / "fixtures"
FIXTURES = programs.FOLDER
LONG = "Kestrin Treiber fuer VORTANEX - Installationsprogramm 64 Bit.txt"  # 64 characters
BROKEN = [
    # Files the launcher starts or loads.
    Broken("missing-tool", removed("res/Drassil.exe"),
           r"files: res\\Drassil\.exe is missing: it is the board-model tool the launcher starts "
           r"on Windows 11 and Server 2025"),
    Broken("missing-library", removed("WinIo.dll"),
           r"files: WinIo\.dll is missing: it is the driver library the launcher loads"),
    Broken("missing-autorun", removed("autorun.inf"), r"files: autorun\.inf is missing"),
    Broken("name-case", renamed("Launcher.exe", "LAUNCHER.EXE"),
           r"files: LAUNCHER\.EXE should be named Launcher\.exe: the names differ only by case", image=True),
    Broken("folder-name-case", renamed("res", "RES"),
           r"files: RES\\Quorvel\.exe should be named res\\Quorvel\.exe"),
    # Names ISO 9660, Joliet or Windows would change or refuse.
    Broken("names-one-case", added("drivers/Readme.txt", "drivers/README.TXT"),
           r"file names: drivers\\README\.TXT and drivers\\Readme\.txt differ only by case"),
    Broken("joliet-too-long", added("drivers/" + LONG.replace(".txt", "s.txt")),
           r"file names: drivers\\.* has 65 characters; Joliet keeps 64"),
    Broken("joliet-colon", added("drivers/Kestrin: notes.txt"),
           r"file names: .*holds ':', which Joliet does not allow"),
    Broken("joliet-star-and-semicolon", added("drivers/Kestrin*;1.inf"),
           r"file names: .*holds '\*' ';', which Joliet does not allow"),
    Broken("joliet-colon-in-a-folder", added("drivers/Kestrin: K7/notes.txt"),
           r"file names: drivers\\Kestrin: K7: the name 'Kestrin: K7' holds ':'"),
    Broken("windows-quote", added('drivers/Kestrin "K7".txt'),
           r"file names: .*holds '\"', which Windows does not allow in a file name"),
    Broken("trailing-dot", added("drivers/notes."), r"file names: drivers\\notes\.: .*ends in a space or a dot, which Windows drops"),
    Broken("trailing-space", added("drivers/notes "),
           r"file names: drivers\\notes : the name 'notes ' ends in a space or a dot, which Windows drops"),
    Broken("device-name-with-extension", added("drivers/nul.txt"),
           r"file names: drivers\\nul\.txt: the name 'nul\.txt' is the device name NUL, which Windows "
           r"before 11 reserves with any extension or none: there it can't open or copy that file"),
    Broken("device-name-with-digit-zero", added("drivers/COM0.txt"),
           r"file names: drivers\\COM0\.txt: the name 'COM0\.txt' is the device name COM0, which "
           r"Windows before 11 reserves"),
    Broken("console-device-name", added("drivers/CONIN$"),
           r"file names: drivers\\CONIN\$: the name 'CONIN\$' is the device name CONIN\$"),
    Broken("device-name-as-empty-folder", empty_folder("drivers/aux"),
           r"file names: drivers\\aux: the name 'aux' is the device name AUX, .*that folder$",
           image=True),
    Broken("device-name-in-other-case", added("drivers/Kestrin/Com1.inf"),
           r"file names: drivers\\Kestrin\\Com1\.inf: the name 'Com1\.inf' is the device name COM1"),
    Broken("device-name-as-folder", added("drivers/aux/notes.txt"),
           r"file names: drivers\\aux: the name 'aux' is the device name AUX, .*that folder"),
    Broken("too-deep", added("a/b/c/d/e/f/g/h/notes.txt"),
           r"file names: a\\b\\c\\d\\e\\f\\g\\h\\notes\.txt lies 8 folders deep; ISO 9660 nests at most 7"),
    # Machines, and our files as the build makes them.
    Broken("setup-64-built-for-x86", signed_as("Kestrin_64.exe", disc.stand_in(32)),
           r"machines: Kestrin_64\.exe is built for x86, but it is the setup program the launcher "
           r"starts on 64-bit Windows: it must be built for x64"),
    Broken("setup-32-built-for-x64", signed_as("Kestrin_32.exe", disc.stand_in(64)),
           r"machines: Kestrin_32\.exe is built for x64, but .*: it must be built for x86",
           also=(r"where programs run: Kestrin_32\.exe can't start on WINXP 32-bit, .*WIN10 32-bit: "
                 r"it is built for x64, which only 64-bit Windows runs",)),
    Broken("tool-built-for-arm64", signed_as("res/Quorvel.exe", for_arm64(disc.stand_in(64))),
           r"machines: res\\Quorvel\.exe is built for ARM64, but .*: it must be built for x64 or x86",
           also=(r"where programs run: res\\Quorvel\.exe can't start on WINXP 64-bit, .*: it is built "
                 r"for ARM64, which an x86 or x64 Windows does not run",)),
    Broken("launcher-built-for-x64", signed_as("Launcher.exe", disc.dist_dir("win64") / "Launcher.exe"),
           r"machines: Launcher\.exe is built for x64, but it is the launcher itself, which autorun\.inf "
           r"opens: it must be built for x86",
           also=(r"where programs run: Launcher\.exe can't start on WINXP 32-bit, WINNET 32-bit, "
                 r".*: it is built for x64, which only 64-bit Windows runs",)),
    # Where programs run: each on every Windows whose plan starts it.
    Broken("setup-32-linked-for-win7", signed_as("Kestrin_32.exe", linked_for(disc.stand_in(32), 6, 1)),
           r"where programs run: Kestrin_32\.exe can't start on WINXP 32-bit, WINNET 32-bit, "
           r"VISTA 32-bit, WIN2K8 32-bit: it needs Windows 6\.1 \(subsystem version\), they are 5\.1–6\.0$"),
    Broken("tool-linked-for-win10", signed_as("res/Quorvel.exe", linked_for(disc.stand_in(32), 10, 0)),
           r"where programs run: res\\Quorvel\.exe can't start on WINXP 64-bit, WINNET 64-bit, "
           r"VISTA 64-bit, WIN2K8 64-bit, WIN7 64-bit, WIN2K8R2 64-bit, WIN8 64-bit, WIN2K12 64-bit, "
           r"WIN8\.1 64-bit, WIN2K12R2 64-bit: it needs Windows 10\.0 \(subsystem version\), "
           r"they are 5\.2–6\.3$"),
    Broken("launcher-linked-for-vista", signed_as("Launcher.exe", linked_for(built("Launcher.exe"), 6, 0)),
           r"where programs run: Launcher\.exe can't start on WINXP 32-bit, WINNET 32-bit, WINXP 64-bit, "
           r"WINNET 64-bit: it needs Windows 6\.0 \(subsystem version\), they are 5\.1–5\.2$"),
    Broken("library-built-for-x64", signed_as("WinIo.dll", disc.dist_dir("win64") / "WinIo.dll"),
           r"machines: WinIo\.dll is built for x64",
           also=(r"where programs run: WinIo\.dll can't be used on WINXP 32-bit, .* 64-bit: it is "
                 r"built for x64 and the launcher for x86, and a process loads only libraries of "
                 r"its own machine$",)),
    Broken("library-linked-for-vista", signed_as("Ostrel.dll", linked_for(built("Ostrel.dll"), 6, 0)),
           r"where programs run: Ostrel\.dll can't be used on WINXP 32-bit, WINNET 32-bit, WINXP "
           r"64-bit, WINNET 64-bit: it is built for Windows 6\.0 \(subsystem version\), they are "
           r"5\.1–5\.2: our rule is that no library is built for a newer Windows than it is used on"),
    # Programs that are no program Windows starts (the shared fixtures).
    Broken("setup-for-subsystem-version-1.0", copied("Kestrin_32.exe", FIXTURES / "x86-gui-1.0.exe"),
           r"where programs run: Kestrin_32\.exe can't start on WINXP 32-bit, .*WIN10 32-bit: its "
           r"subsystem version 1\.0 is below 3\.10, which Windows refuses$"),
    Broken("dll-named-as-setup", copied("Kestrin_64.exe", disc.dist_dir("win64") / "Ostrel.dll"),
           r"where programs run: Kestrin_64\.exe can't start on WINXP 64-bit, .* 64-bit: it is "
           r"a DLL, which Windows does not start$"),
    Broken("setup-of-the-native-subsystem",
           copied("Kestrin_32.exe", FIXTURES / "x86-native-5.01.exe"),
           r"where programs run: Kestrin_32\.exe can't start on WINXP 32-bit, .*: it is of the "
           r"native subsystem"),
    Broken("setup-cut-short", copied("Kestrin_64.exe", disc.stand_in(64).read_bytes()[:4096]),
           r"where programs run: Kestrin_64\.exe can't start on WINXP 64-bit, .* 64-bit: it is "
           r"cut short: its headers and sections reach byte \d+, and the file holds 4096$"),
    Broken("tool-not-a-program", copied("res/Drassil.exe", b"@echo off\r\n"),
           r"machines: res\\Drassil\.exe is not a Windows program"),
    Broken("library-lacks-export", signed_as("WinIo.dll", DOUBLES / "WinIoLacking.dll"),
           r"machines: WinIo\.dll: exports by undecorated name: does not export GetSMBiosInfo by name"),
    Broken("other-library-in-its-place", signed_as("Ostrel.dll", built("WinIo.dll")),
           r"machines: Ostrel\.dll: exports by undecorated name: does not export GetPlatformId by name"),
    Broken("library-imports-a-dll-that-can-be-planted", signed_as("WinIo.dll", PE_FIXTURES / "Planted.dll"),
           r"machines: WinIo\.dll: imports only KnownDLLs: imports version\.dll, which is no KnownDLL "
           r"on some Windows from XP on: there it would be looked for in the launcher's folder first; "
           r"load it at run time by full path from the system folder"),
    Broken("library-read-again-from-the-disc", signed_as("WinIo.dll", without_run_from_swap(
        built("WinIo.dll"))), r"machines: WinIo\.dll: copied whole when mapped from removable or "
           r"network media: Characteristics 0x[0-9A-F]+ lacks REMOVABLE_RUN_FROM_SWAP"),
    Broken("launcher-read-again-from-the-disc", signed_as("Launcher.exe", without_run_from_swap(
        built("Launcher.exe"))), r"machines: Launcher\.exe: copied whole when mapped from removable "
           r"or network media: Characteristics 0x[0-9A-F]+ lacks NET_RUN_FROM_SWAP"),
    # Signatures.
    Broken("unsigned-launcher", copied("Launcher.exe", built("Launcher.exe")),
           r"signatures: Launcher\.exe is not signed", image=True),
    Broken("sha256-only", signed_as("WinIo.dll", built("WinIo.dll"), ("sha256",)),
           r"signatures: WinIo\.dll has no SHA-1 signature first, which Windows XP and Vista need"),
    Broken("sha1-only", signed_as("Launcher.exe", built("Launcher.exe"), ("sha1",)),
           r"signatures: Launcher\.exe has no SHA-256 signature nested in its first one"),
    Broken("sha256-first", signed_as("Ostrel.dll", built("Ostrel.dll"), ("sha256", "sha1")),
           r"signatures: Ostrel\.dll has no SHA-1 signature first"),
    Broken("another-ca", signed_as("Ostrel.dll", built("Ostrel.dll"), other_ca=True),
           r"signatures: Ostrel\.dll: its SHA1 signature does not chain to the given CA"),
    # The files the launcher's file list names, as the disc was made with them.
    Broken("setup-replaced-by-an-unsigned-program", copied("Kestrin_64.exe", disc.stand_in(64)),
           r"file list: Kestrin_64\.exe is not the file the disc was made with \(\d+ bytes, SHA-256 "
           r"[0-9a-f]{64}; listed: \d+ bytes, [0-9a-f]{64}\)$"),
    Broken("changed-after-signing", flipped("WinIo.dll"),
           r"signatures: WinIo\.dll was changed after it was signed"),
    Broken("payload-changed-after-signing", vendor_signed_then_changed,
           r"signatures: utilities\\Monitor\.exe was changed after it was signed"),
    # autorun.inf
    Broken("autorun-opens-another-program",
           autorun("[autorun]\nopen=Kestrin_64.exe\nicon=Launcher.exe,0\nlabel=Drivers & Utilities\n"),
           r"autorun\.inf: open is 'Kestrin_64\.exe', not 'Launcher\.exe'"),
    Broken("autorun-without-label", autorun("[AutoRun]\nopen=Launcher.exe\nicon=Launcher.exe,0\n"),
           r"autorun\.inf: label is None, not 'Drivers & Utilities'"),
    Broken("autorun-without-section", autorun("[setup]\nopen=Launcher.exe\n"),
           r"autorun\.inf has no \[autorun\] section"),
    Broken("autorun-not-ascii",
           autorun("[autorun]\nopen=Launcher.exe\nicon=Launcher.exe,0\nlabel=Treiber für Kestrin\n", "latin-1"),
           r"autorun\.inf is not plain ASCII text"),
    Broken("autorun-line-without-value",
           autorun("[autorun]\nopen Launcher.exe\nicon=Launcher.exe,0\nlabel=Drivers & Utilities\n"),
           r"autorun\.inf: line 2 \('open Launcher\.exe'\) is neither a \[section\] nor a key=value line"),
    # What Windows reads from the launcher, and the build it must be.
    Broken("manifest-changed",
           launcher_with(b'level="requireAdministrator"', b'level="asInvoker"' + b" " * 11),
           r"unchanged by signing: Launcher\.exe: its manifest differs", image=True),
    Broken("version-record-changed", launcher_with("1.00".encode("utf-16-le"), "1.01".encode("utf-16-le")),
           r"unchanged by signing: Launcher\.exe: its version record differs", image=True),
    Broken("test-double-shipped", signed_as("WinIo.dll", DOUBLES / "WinIo.dll"),
           r"unchanged by signing: WinIo\.dll is not \S+ once its signature is removed", image=True),
    Broken("volume-label", as_it_is, r"volume label: the volume label is 'CDROM', not 'DRIVERS_UTILS'",
           image=True, volume_id="CDROM"),
]


# The checks that run osslsigncode over every program; a row whose faults
# lie elsewhere leaves them out.
SLOW_CHECKS = ("signatures", "unchanged by signing")


def broken_disc(broken: Broken, s: Scratch, tmp_path: Path) -> Path:
    folder = shutil.copytree(WORK / "disc", tmp_path / "disc")
    broken.make(folder, s)
    if not broken.image:
        return folder
    return iso.make_iso(folder, tmp_path / "broken.iso", source_date_epoch(), broken.volume_id)


@pytest.mark.parametrize("broken", BROKEN, ids=[b.name for b in BROKEN])
def test_a_broken_disc_is_rejected(broken, key, vendor_key, tmp_path):
    target = broken_disc(broken, Scratch(key, vendor_key, tmp_path), tmp_path)
    faults = (broken.fault, *broken.also)
    skip = [name for name in SLOW_CHECKS if not any(f"{name}: " in f for f in faults)]
    lines = "\n".join(disc_check.check_disc(target, [key.test_ca],
                                            disc.dist_dir(disc.RELEASE_BUILD), skip=skip))
    for fault in faults:
        assert re.search(rf"^FAIL [^\n]*{fault}", lines, re.MULTILINE), lines


def test_the_check_program_fails_a_broken_disc(key, vendor_key, tmp_path):
    broken = next(b for b in BROKEN if b.name == "unsigned-launcher")
    result = check(broken_disc(broken, Scratch(key, vendor_key, tmp_path), tmp_path), key.test_ca)
    assert result.returncode == 1, result.output
    assert re.search(rf"^FAIL [^\n]*{broken.fault}", result.stdout, re.MULTILINE), result.stdout
    assert re.search(r"fault\(s\); not fit to press$", result.stdout), result.stdout


def test_the_sample_disc_passes_as_a_folder_and_as_an_image(key):
    for target in (WORK / "disc", ISO):
        result = check(target, key.test_ca)
        assert result.returncode == 0, result.output
        assert "FAIL" not in result.stdout and result.stdout.endswith("no faults\n")
    # Our launcher, built for XP, would not start on Windows 2000, so there
    # nothing is judged; a Windows that never existed isn't either.
    assert re.search(r"^  WIN2K 32-bit 5\.0 +the launcher does not start there \(Launcher\.exe "
                     r"needs 5\.1\)$", result.stdout, re.MULTILINE), result.stdout
    assert re.search(r"^No such Windows, not judged: .*\bWIN11 32-bit\b", result.stdout,
                     re.MULTILINE), result.stdout
    # UNKNOWN is a real 64-bit server, judged as the newest Windows.
    assert re.search(r"^  UNKNOWN 64-bit 10\.0 +starts ", result.stdout, re.MULTILINE), result.stdout
    assert not re.search(r"^No such Windows.*\bUNKNOWN 64-bit\b", result.stdout, re.MULTILINE)


def test_without_a_ca_the_signatures_are_reported_as_untrusted():
    result = check(ISO)
    assert result.returncode == 0, result.stdout
    for name in disc.LAUNCHER_FILES:
        assert f"NOTE {ISO.name}: signatures: {name} is untrusted" in result.stdout


@pytest.mark.parametrize("program,shows", [
    ("#!/bin/sh\nprintf 'WIN11  x64  res\\\\Drassil.exe  Kestrin_64.exe\\n'\n",
     r"The launcher's plans \(.*\):\n  WIN11  x64  res\\Drassil\.exe  Kestrin_64\.exe\n"),
    (None, r"NOTE plan matrix: .*missing isn't built"),
    ("#!/bin/sh\necho broken >&2\nexit 3\n", r"NOTE plan matrix: .* failed \(3\): broken"),
], ids=["built", "not-built", "fails"])
def test_the_plan_matrix_is_shown_and_never_a_fault(program, shows, key, tmp_path):
    matrix = tmp_path / "missing"
    if program:
        matrix = tmp_path / "plan_matrix"
        matrix.write_text(program)
        matrix.chmod(0o755)
    result = check(WORK / "disc", key.test_ca, plan_matrix=matrix)
    assert result.returncode == 0, result.stdout
    assert re.search(shows, result.stdout), result.stdout


def plan_row(label: str, bits: int, setup: str) -> dict:
    return {"label": label, "bits": bits, "probe": "driver", "tool": None, "setup": setup,
            "starts": [{"program": setup, "mode": "normal", "fewest": 1, "most": 2}],
            "best_ms": 0, "worst_ms": 0, "worst_resumed_ms": None}


def test_the_table_and_the_faults_come_from_one_judgement(tmp_path):
    """A disc of the shared fixtures under a made-up plan matrix: each cell
    and each fault is the judgement of that file on that Windows, and a
    missing file is left to the files check."""
    plans = {"rows": [plan_row("WINXP", 32, "Kestrin_32.exe"), plan_row("WIN7", 64, "Kestrin_64.exe"),
                      plan_row("UNKNOWN", 64, "Kestrin_64.exe"), plan_row("WINNT", 64, "Kestrin_64.exe")]}
    program = tmp_path / "plan_matrix"
    program.write_text(f"#!/bin/sh\ncat <<'END'\n{json.dumps(plans)}\nEND\n")
    program.chmod(0o755)
    root = disc.lay_out(tmp_path / "disc", {
        "Launcher.exe": FIXTURES / "x86-gui-5.01.exe", "WinIo.dll": FIXTURES / "x64-gui-5.02.exe",
        "Ostrel.dll": FIXTURES / "x86-gui-10.0.exe", "Kestrin_64.exe": FIXTURES / "x86-native-5.01.exe"})
    found = disc_check.check_where_programs_run(disc_check.Disc(root, None, [], None,
                                                                plan_matrix=program))
    assert found.faults == [
        "WinIo.dll can't be used on WINXP 32-bit, WIN7 64-bit, UNKNOWN 64-bit: it is built for x64 "
        "and the launcher for x86, and a process loads only libraries of its own machine",
        "Ostrel.dll can't be used on WINXP 32-bit, WIN7 64-bit: it is built for Windows 10.0 "
        "(subsystem version), they are 5.1\u20136.1: our rule is that no library is built for a "
        "newer Windows than it is used on (the loader checks that on programs only)",
        "Kestrin_64.exe can't start on WIN7 64-bit, UNKNOWN 64-bit: it is of the native subsystem "
        "(Windows' own start-up programs), which CreateProcess does not start"]
    header = next(i for i, line in enumerate(found.table) if line.startswith("  Windows "))
    cells = [re.split(r" {2,}", line.strip()) for line in found.table[header:-1]]
    assert cells == [
        ["Windows", "Launcher.exe", "WinIo.dll", "Ostrel.dll", "Kestrin_64.exe", "Kestrin_32.exe"],
        ["WINXP 32-bit 5.1", "starts", "is x64", "for 10.0", "-", "missing"],
        ["WIN7 64-bit 6.1", "starts", "is x64", "for 10.0", "is native", "-"],
        ["UNKNOWN 64-bit 10.0", "starts", "is x64", "starts", "is native", "-"]]
    assert found.table[-1] == "No such Windows, not judged: WINNT 64-bit"


def both(*changes: Callable):
    def make(folder, s):
        for change in changes:
            change(folder, s)
    return make


def list_damaged(folder, s):
    """The last byte of the launcher's slot, which fills its section, set:
    past the file list."""
    launcher = folder / "Launcher.exe"
    data = bytearray(launcher.read_bytes())
    offset, size = pe.PeImage(bytes(data)).named_sections[file_list.SECTION]
    data[offset + size - 1] = 1
    launcher.write_bytes(bytes(data))


NO_LIST = r"Launcher\.exe carries no file list \(a developer's build\): it loads and starts whatever it finds"


def listed_into(name: str, source: Path):
    """`source`, a launcher, with the disc's own file list written into it."""
    def make(folder, s):
        data = file_list.written(source.read_bytes(), file_list.entries_of(folder))
        (folder / name).write_bytes(data)
    return make


@pytest.mark.parametrize("change,faults,notes", [
    (as_it_is, [], []),
    (added("drivers/readme.txt", "res/Other.exe", "Kestrin_64.exe.bak"), [], []),
    # Windows opens res\Quorvel.exe in RES: the files check names the case.
    (renamed("res", "RES"), [], []),
    (both(copied("Kestrin_64.exe", disc.stand_in(64)), removed("res/Quorvel.exe")),
     [r"Kestrin_64\.exe is not the file the disc was made with \(", r"res\\Quorvel\.exe is missing$"], []),
    (flipped("Ostrel.dll"), [r"Ostrel\.dll is not the file the disc was made with"], []),
    (list_damaged, [r"Launcher\.exe's file list is damaged \(its slot holds bytes past the "
                    r"file list\): the launcher stops"], []),
    (copied("Launcher.exe", developers("Launcher.exe")), [], [NO_LIST]),
    (copied("Launcher.exe", built("Launcher.exe")),
     [r"Launcher\.exe's file list is damaged \(its file list is missing: it is a release build, "
      r"which requires one, and its slot is unfilled\): the launcher stops"], []),
    (listed_into("Launcher.exe", developers("Launcher.exe")), [],
     [r"Launcher\.exe is a developer's build given a file list, not the release build"]),
    (copied("Launcher.exe", FIXTURES / "x86-gui-5.01.exe"),
     [], [r"Launcher\.exe has no slot for a file list \(it has no \.dlist section"]),
    (removed("Launcher.exe"), [], []),
], ids=["as-released", "extra-unlisted-files", "listed-folder-in-another-case",
        "one-changed-one-missing", "library-changed", "damaged-file-list", "developer-build",
        "release-build-without-its-list", "developer-build-with-a-list",
        "launcher-without-a-slot", "no-launcher"])
def test_the_disc_held_against_its_launchers_file_list(change, faults, notes, key, vendor_key, tmp_path):
    folder = shutil.copytree(WORK / "disc", tmp_path / "disc")
    change(folder, Scratch(key, vendor_key, tmp_path))
    found = disc_check.check_file_list(disc_check.Disc(folder, None, [], None))
    for lines, patterns in ((found.faults, faults), (found.notes, notes)):
        assert len(lines) == len(patterns), lines
        for line, pattern in zip(lines, patterns):
            assert re.match(pattern, line), line


@pytest.mark.parametrize("setup,fixture,cells,faults", [
    ("Kestrin_32.exe", "dos.exe", ["starts", "is DOS"],
     ["Kestrin_32.exe can't start on WIN7 64-bit: it is a DOS program, which 64-bit Windows "
      "does not run (it has no NTVDM)"]),
    ("Kestrin_32.exe", "ne.exe", ["starts", "is NE"],
     ["Kestrin_32.exe can't start on WIN7 64-bit: it is a 16-bit Windows program (NE), which "
      "64-bit Windows does not run (it has no NTVDM)"]),
    ("Kestrin_32.exe", "x86-gui-5.01-not-executable.exe", ["no exe flag", "no exe flag"],
     ["Kestrin_32.exe can't start on WINXP 32-bit, WIN7 64-bit: its header lacks the "
      "executable-image flag, without which Windows does not start it"]),
    ("Kestrin_64.exe", "x64-gui-5.02-cut.exe", ["is x64", "is truncated"],
     ["Kestrin_64.exe can't start on WINXP 32-bit: it is built for x64, which only 64-bit "
      "Windows runs",
      "Kestrin_64.exe can't start on WIN7 64-bit: it is cut short: its headers and sections "
      "reach byte 1536, and the file holds 1535"]),
], ids=["dos", "ne", "not-executable", "cut-short"])
def test_a_setup_program_on_32_and_64_bit_windows(setup, fixture, cells, faults, tmp_path):
    """The new refusals as the table and the faults word them: a DOS or
    16-bit program starts on 32-bit Windows only; a file without the
    executable-image flag, or cut short, nowhere."""
    plans = {"rows": [plan_row("WINXP", 32, setup), plan_row("WIN7", 64, setup)]}
    program = tmp_path / "plan_matrix"
    program.write_text(f"#!/bin/sh\ncat <<'END'\n{json.dumps(plans)}\nEND\n")
    program.chmod(0o755)
    root = disc.lay_out(tmp_path / "disc", {
        "Launcher.exe": FIXTURES / "x86-gui-5.01.exe", "WinIo.dll": FIXTURES / "x86-dll-5.01.exe",
        "Ostrel.dll": FIXTURES / "x86-dll-5.01.exe", setup: FIXTURES / fixture})
    found = disc_check.check_where_programs_run(disc_check.Disc(root, None, [], None,
                                                                plan_matrix=program))
    assert found.faults == faults
    header = next(i for i, line in enumerate(found.table) if line.startswith("  Windows "))
    table = [re.split(r" {2,}", line.strip()) for line in found.table[header:]]
    column = table[0].index(setup)
    assert [row[column] for row in table[1:]] == cells


@pytest.mark.parametrize("matrix_json,waits", [
    ({"rows": [], "wait_after_attempt_ms": [1500, 2500], "systems": []}, "waits 4000 ms"),
    # Without the launcher's waits the note says no number.
    ({"rows": []}, "waits"),
    (None, "waits"),
], ids=["from-the-matrix", "matrix-without-waits", "not-built"])
def test_the_registry_view_note_waits_as_the_plan_matrix_says(matrix_json, waits, tmp_path):
    """A 64-bit tool beside the 32-bit launcher: the note's waits are the
    launcher's own, as the plan matrix carries them, never a number of ours."""
    program = tmp_path / "plan_matrix"
    if matrix_json is not None:
        program.write_text(f"#!/bin/sh\ncat <<'END'\n{json.dumps(matrix_json)}\nEND\n")
        program.chmod(0o755)
    root = disc.lay_out(tmp_path / "disc", {
        "Launcher.exe": FIXTURES / "x86-gui-5.01.exe", "res/Quorvel.exe": FIXTURES / "x64-gui-5.02.exe"})
    found = disc_check.check_registry_view(disc_check.Disc(root, None, [], None, plan_matrix=program))
    assert len(found.notes) == 1, found.notes
    assert found.notes[0].startswith(r"res\Quorvel.exe is built for x64 and Launcher.exe for x86")
    assert found.notes[0].endswith(f"the launcher starts it twice, {waits} and goes on without "
                                   "the model"), found.notes[0]


@pytest.mark.parametrize("files,warned", [
    ({}, []),
    ({"version.dll": b"MZ"}, [r"version\.dll lies beside Kestrin_64\.exe and Kestrin_32\.exe "]),
    ({"res/DWMAPI.dll": b"MZ", "res/Drassil.exe": b"MZ"},
     [r"res\\DWMAPI\.dll lies beside res\\Quorvel\.exe and res\\Drassil\.exe "]),
    ({"RES/winmm.dll": b"MZ"},
     [r"RES\\winmm\.dll lies beside res\\Quorvel\.exe and res\\Drassil\.exe "]),
    # Not beside a program the launcher starts, not a System32 name, or a
    # KnownDLL, which Windows never looks for beside a program.
    ({"drivers/version.dll": b"MZ", "res/tools/winmm.dll": b"MZ", "Kestrin.dll": b"MZ",
      "kernel32.dll": b"MZ", "version.dll.txt": b""}, []),
], ids=["none", "beside-the-setup-programs", "beside-the-tools", "folder-in-another-case",
        "elsewhere-or-other-names"])
def test_a_system_dll_name_beside_a_started_program_is_a_warning(files, warned, tmp_path):
    disc.lay_out(tmp_path / "disc", files)
    found = disc_check.check_dlls_beside_programs(
        disc_check.Disc(tmp_path / "disc", None, [], None))
    assert found.faults == []
    assert len(found.notes) == len(warned), found.notes
    for note, pattern in zip(found.notes, warned):
        assert re.match("warning: " + pattern + r"and bears the name of a System32 DLL", note), note
