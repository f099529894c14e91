"""Checks a disc before it is pressed, a disc folder or an ISO image (read as
Windows reads it, through its Joliet names), and names every fault:

  files        every file the launcher starts or loads is there, under the
               very name it asks for (tooling/disc/layout.py lists them)
  file names   no name of a file or folder that ISO 9660 + Joliet or
               Windows would change or refuse (device names such as NUL,
               COM0 or CONIN$ among them), and no two that differ only by
               case
  machines     each of those files is built for the machine that runs it:
               Kestrin_64.exe x64, Kestrin_32.exe x86, the tools either, the
               launcher and our libraries x86; and our three files pass the
               checks of the built files (tooling/disc/built_file_check.py: exports,
               imports of KnownDLLs only, resources, Windows XP)
  signatures   our three files carry a SHA-1 signature that Windows XP and
               Vista check with a SHA-256 one nested in it, both for the
               product, both verifying; every other signed program's
               signature verifies; unsigned programs of the payload are
               reported. With --ca the signatures of our files must chain to
               one of those CAs; without, one that chains to no CA this
               machine trusts is reported as untrusted. The certificate
               that signed our files, a key file's or a token's, is shown.
  autorun.inf  it opens Launcher.exe with its icon and the product's label
  file list    every file the launcher's file list names (tooling/disc/file_list.py:
               the release writes it into Launcher.exe before signing) is
               on the disc, its size and SHA-256 as listed: each that
               differs or is missing is named; a damaged file list is a fault
               (a release build's launcher whose slot is unfilled among them);
               a launcher without one (a developer's build) is a note, and so
               is a developer's build that carries one
  volume label (an image) the label the release writes
  unchanged by signing  (with --built DIR) our files, their signatures
               removed (and the launcher's file list), are the built ones of
               DIR, resources and all: this tells a third party whether a
               published image was made from this source.
  where programs run  on every Windows that exists and that the shipped
               launcher is built for (from XP on), the launcher and every
               program its plan there starts (tooling/plans/matrix.py) start as
               CreateProcess judges them (the preview's judgement,
               preview/ProgramJudgement.cpp, run by the host build's
               disc/program_judgement: an EXE of the GUI or console
               subsystem, of a machine that Windows runs, whole, its
               subsystem version from 3.10 up to that Windows's), and the
               launcher can load its libraries (its own machine, and by our
               rule built for no newer Windows). Ends in a table of program
               x Windows.
  registry view  (a note) a 64-bit tool writes to another registry view
               than the one the 32-bit launcher reads.
  DLLs beside programs  (a warning, as a note) a file beside a program the
               launcher starts (the disc's root, res\\) named as a System32
               DLL (tooling/disc/system_dlls.py): a program that loads that DLL by
               name runs this one, elevated, where Windows can't start it
               preferring System32 (before Windows 10 1607).

python3 -m tooling disc_check DISC [--ca CA.pem]... [--built dist/win32-release] [--plan-matrix PATH]

Prints PASS or FAIL per check and NOTE lines for what is worth knowing but
no fault, then the table of where programs run and the launcher's plan
matrix (every Windows, the probe and the setup program it gets), both from
the host build's plans/plan_matrix when that is built; exits with 1 on any
fault. Without the host build's disc/program_judgement it checks nothing
and says so in one line (exit code 3): where programs run can't be judged
without it.
"""

from __future__ import annotations

import struct
import tempfile
from dataclasses import dataclass, field
from typing import Collection
from pathlib import Path

from tooling import processes
from tooling.disc import file_list, iso, layout, pe, built_file_check, signing, system_dlls
from tooling.plans import matrix

AUTORUN = {"open": "Launcher.exe", "icon": "Launcher.exe,0", "label": layout.PRODUCT_NAME}
# What Windows reads from the launcher before it runs it (the elevation
# prompt's product name, the rights asked for): signing must keep them.
KEPT_RESOURCES = {"version record": (pe.RT_VERSION, 1),
                  "manifest": (pe.RT_MANIFEST, 1)}

# Joliet keeps names of up to 64 UTF-16 units and refuses these characters;
# longer names are an extension that not every reader keeps. ISO 9660 nests
# folders at most 8 deep, the root counted.
JOLIET_NAME_UNITS = 64
JOLIET_FORBIDDEN = set('*/:;?\\') | {chr(c) for c in range(0x20)}
WINDOWS_FORBIDDEN = set('<>"|')
ISO9660_DEPTH = 8
# Names Windows before 11 takes for a device whatever their case or
# extension (the part before the first dot, trailing spaces dropped): a file
# or folder so named can't be opened there. Windows counts the superscript
# digits as digits too.
RESERVED_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                  *(f"{port}{digit}" for port in ("COM", "LPT")
                    for digit in "0123456789\u00b9\u00b2\u00b3")}


def both(version: tuple[int, int]) -> dict[int, tuple[int, int]]:
    return {32: version, 64: version}


# Every label of the plan matrix that is a Windows which exists: its version
# (major, minor) by the bitnesses it comes in. UNKNOWN is what the launcher
# calls Server 2016-and-later domain controllers (LanmanNT) and servers named
# without a year, all 64-bit: judged as the newest Windows. WINNT is no
# particular Windows; the labels' other bitnesses never existed.
WINDOWS = {
    "WIN98": {32: (4, 10)}, "WINME": {32: (4, 90)}, "WIN2K": {32: (5, 0)},
    "WINXP": {32: (5, 1), 64: (5, 2)},  # x64 Edition came from Server 2003
    "WINNET": both((5, 2)),
    "VISTA": both((6, 0)), "WIN2K8": both((6, 0)),
    "WIN7": both((6, 1)), "WIN2K8R2": {64: (6, 1)},
    "WIN8": both((6, 2)), "WIN2K12": {64: (6, 2)},
    "WIN8.1": both((6, 3)), "WIN2K12R2": {64: (6, 3)},
    "WIN10": both((10, 0)), "WIN11": {64: (10, 0)},
    "WIN2K16": {64: (10, 0)}, "WIN2K19": {64: (10, 0)}, "WIN2K22": {64: (10, 0)},
    "WIN2K25": {64: (10, 0)}, "UNKNOWN": {64: (10, 0)},
}


def shown(name: str) -> str:
    """A path on the disc as Windows writes it."""
    return name.replace("/", "\\")


@dataclass
class Disc:
    root: Path  # its files: the folder, or the image extracted
    iso: Path | None
    cas: list[Path]
    built: Path | None
    volume_id: str = layout.VOLUME_ID
    plan_matrix: Path = matrix.PLAN_MATRIX
    judge: Path = pe.PROGRAM_JUDGEMENT  # the host build's program_judgement
    _files: list[str] = field(default_factory=list)

    def files(self) -> list[str]:
        if not self._files:
            self._files = sorted(p.relative_to(self.root).as_posix()
                                 for p in self.root.rglob("*") if p.is_file())
        return self._files

    def folders(self) -> list[str]:
        """Every folder, empty ones too: Windows must open them all."""
        return sorted(p.relative_to(self.root).as_posix() for p in self.root.rglob("*")
                      if p.is_dir())

    def find(self, name: str) -> str | None:
        """The file Windows opens for `name`: that very name, or one that
        differs only by case."""
        if name in self.files():
            return name
        return next((f for f in self.files() if f.lower() == name.lower()), None)

    def programs(self) -> list[str]:
        return [name for name in self.files() if pe.is_pe(self.root / name)]


def check_volume_label(d: Disc) -> list[str]:
    label = iso.volume_id(d.iso)
    return [] if label == d.volume_id else [f"the volume label is {label!r}, not {d.volume_id!r}"]


def check_files(d: Disc) -> list[str]:
    problems = []
    needed = {**{name: n.purpose for name, n in layout.NEEDED.items()},
              "autorun.inf": "which makes Windows offer to open the launcher"}
    for name, purpose in needed.items():
        found = d.find(name)
        if found is None:
            problems.append(f"{shown(name)} is missing: it is {purpose}" if name != "autorun.inf"
                            else f"autorun.inf is missing, {purpose}")
        elif found != name:
            problems.append(f"{shown(found)} should be named {shown(name)}: the names differ "
                            "only by case, and the launcher asks for the latter")
    return problems


def name_faults(name: str, is_file: bool) -> list[str]:
    """What ISO 9660, Joliet or Windows would do to the last part of
    `name`; its folders are checked on their own."""
    problems = []
    parts = name.split("/")
    if is_file and len(parts) > ISO9660_DEPTH:
        problems.append(f"{shown(name)} lies {len(parts) - 1} folders deep; "
                        f"ISO 9660 nests at most {ISO9660_DEPTH - 1}")
    part = parts[-1]
    units = len(part.encode("utf-16-le")) // 2
    if units > JOLIET_NAME_UNITS:
        problems.append(f"{shown(name)}: the name {part!r} has {units} characters; Joliet keeps "
                        f"{JOLIET_NAME_UNITS}, so some readers would cut it")
    bad = sorted(set(part) & JOLIET_FORBIDDEN)
    if bad:
        problems.append(f"{shown(name)}: the name {part!r} holds {' '.join(map(repr, bad))}, "
                        "which Joliet does not allow; the image would carry another name")
    bad = sorted(set(part) & WINDOWS_FORBIDDEN)
    if bad:
        problems.append(f"{shown(name)}: the name {part!r} holds {' '.join(map(repr, bad))}, "
                        "which Windows does not allow in a file name")
    if part.endswith((" ", ".")):
        problems.append(f"{shown(name)}: the name {part!r} ends in a space or a dot, "
                        "which Windows drops")
    device = part.split(".")[0].rstrip(" ").upper()
    if device in RESERVED_NAMES:
        problems.append(f"{shown(name)}: the name {part!r} is the device name {device}, which "
                        "Windows before 11 reserves with any extension or none: there it can't "
                        f"open or copy that {'file' if is_file else 'folder'}")
    return problems


def check_file_names(d: Disc) -> list[str]:
    problems = []
    paths = set(d.files()) | set(d.folders())
    for name in sorted(paths):
        problems += name_faults(name, is_file=name in d.files())
    by_lower: dict[str, list[str]] = {}
    for name in sorted(paths):
        by_lower.setdefault(name.lower(), []).append(name)
    problems += [f"{' and '.join(map(shown, names))} differ only by case; Windows shows only one of them"
                 for names in by_lower.values() if len(names) > 1]
    return problems


def check_machines(d: Disc) -> list[str]:
    problems = []
    for name, needed in layout.NEEDED.items():
        found = d.find(name)
        if found is None:
            continue
        image = pe.read(d.root / found)
        if isinstance(image, str):
            problems.append(f"{shown(found)} is not a Windows program ({image}): it must be {needed.purpose}")
            continue
        machine = pe.machine_name(image)
        if machine not in needed.machines:
            wanted = " or ".join(sorted(needed.machines))
            problems.append(f"{shown(found)} is built for {machine}, but it is {needed.purpose}: "
                            f"it must be built for {wanted}")
        elif name in layout.LAUNCHER_FILES:
            problems += [f"{shown(found)}: {problem}" for problem in built_file_faults(name, image)]
    return problems


def built_file_faults(name: str, image: pe.PeImage) -> list[str]:
    """tooling/disc/built_file_check.py's checks of the shipped build, but the machine,
    which check_machines words for this reader."""
    expect, build = built_file_check.EXPECTATIONS[name], built_file_check.BUILDS[layout.SHIPPED_BUILD]
    return [f"{description}: {problem}"
            for description, problems in built_file_check.check_image(image, expect, build,
                                                               skip=(built_file_check.check_machine,))
            for problem in problems]


def signature_faults(name: str, found: list[signing.Signature], chain_required: bool) -> tuple[list[str], list[str]]:
    """(faults, notes) for one of our files."""
    faults, notes = [], []
    where = shown(name)
    if any(s.mismatch for s in found):
        return [f"{where} was changed after it was signed (its digest no longer matches)"], []
    for s in found:
        if s.unchained:
            if chain_required:
                faults.append(f"{where}: its {s.digest} signature does not chain to the given CA")
            elif f"{where} is untrusted" not in " ".join(notes):
                notes.append(f"{where} is untrusted: its signature chains to no CA this machine "
                             "trusts (give --ca to check it against yours)")
        elif not s.verified:
            faults.append(f"{where}: its {s.digest} signature does not verify")
        if s.description != layout.PRODUCT_NAME:
            faults.append(f"{where}: its {s.digest} signature names {s.description!r}, "
                          f"not the product {layout.PRODUCT_NAME!r}")
    if found[0].digest != "SHA1":
        faults.append(f"{where} has no SHA-1 signature first, which Windows XP and Vista need: "
                      f"its first is {found[0].digest}")
    if not any(s.digest == "SHA256" for s in found[1:]):
        faults.append(f"{where} has no SHA-256 signature nested in its first one")
    return faults, notes


@dataclass
class Findings:
    faults: list[str] = field(default_factory=list)
    notes: list[str] = field(default_factory=list)
    table: list[str] = field(default_factory=list)  # shown after every check's lines


def check_signatures(d: Disc) -> Findings:
    findings = Findings()
    ours = {name.lower() for name in layout.LAUNCHER_FILES}
    signers: set[tuple[str, str]] = set()
    with tempfile.TemporaryDirectory(prefix="cas-") as scratch:
        # osslsigncode takes one CA file: the given ones as one bundle. Time
        # stamps may come from a public service or from the given CAs.
        given = b"".join(ca.read_bytes() for ca in d.cas)
        system = signing.SYSTEM_CAS.read_bytes() if signing.SYSTEM_CAS.is_file() else b""
        bundle, tsa_bundle = Path(scratch) / "cas.pem", Path(scratch) / "tsa-cas.pem"
        bundle.write_bytes(given if d.cas else system)
        tsa_bundle.write_bytes(given + b"\n" + system)
        for name in d.programs():
            found = signing.verify(d.root / name, bundle, tsa_bundle)
            if name.lower() in ours:
                if found is None:
                    findings.faults.append(f"{shown(name)} is not signed")
                    continue
                faults, notes = signature_faults(name, found, chain_required=bool(d.cas))
                findings.faults += faults
                findings.notes += notes
                signers.update((s.signer, s.issuer) for s in found if s.signer)
            elif found is None:
                findings.notes.append(f"{shown(name)} (from the payload) is not signed; "
                                      "python3 -m tooling release --sign-payload signs it")
            elif any(s.mismatch for s in found):
                findings.faults.append(f"{shown(name)} was changed after it was signed "
                                       "(its digest no longer matches)")
            elif any(s.unchained for s in found):
                findings.notes.append(f"{shown(name)} (from the payload) is untrusted: its signature "
                                      "chains to none of the CAs checked against")
            elif not all(s.verified for s in found):
                findings.faults.append(f"{shown(name)}: its signature does not verify")
    findings.table = [f"Our files are signed by {subject}, issued by {issuer}"
                      for subject, issuer in sorted(signers)]
    return findings


def autorun_sections(text: str) -> tuple[dict, list[str]]:
    """{section: {key: value}}, names in lower case as Windows compares
    them, and the lines Windows would skip, each said why."""
    sections: dict[str, dict[str, str]] = {}
    skipped, current = [], None
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].strip().lower(), {})
        elif "=" not in line:
            skipped.append(f"line {number} ({line!r}) is neither a [section] nor a key=value line")
        elif current is None:
            skipped.append(f"line {number} ({line!r}) comes before any [section]")
        else:
            key, _, value = line.partition("=")
            current.setdefault(key.strip().lower(), value.strip())
    return sections, skipped


def check_autorun(d: Disc) -> list[str]:
    found = d.find("autorun.inf")
    if found is None:
        return []  # check_files names it
    try:
        text = (d.root / found).read_bytes().decode("ascii")
    except UnicodeDecodeError:
        return ["autorun.inf is not plain ASCII text"]
    sections, skipped = autorun_sections(text)
    problems = [f"autorun.inf: {line}, which Windows skips" for line in skipped]
    if "autorun" not in sections:
        return problems + ["autorun.inf has no [autorun] section, so Windows offers nothing"]
    autorun = sections["autorun"]
    problems += [f"autorun.inf: {key} is {autorun.get(key)!r}, not {wanted!r}"
                 for key, wanted in AUTORUN.items() if autorun.get(key) != wanted]
    return problems


def resources(data: bytes) -> dict:
    try:
        found = pe.PeImage(data).resources()
    except (pe.PeError, struct.error) as error:
        return {"unreadable": str(error)}
    return {what: found.get(key) for what, key in KEPT_RESOURCES.items()}


def check_unchanged_by_signing(d: Disc) -> list[str]:
    problems = []
    for name in layout.LAUNCHER_FILES:
        found, built = d.find(name), d.built / name
        if found is None:
            continue
        if not built.is_file():
            problems.append(f"{shown(name)} can't be compared: {built} is not built")
            continue
        shipped = d.root / found
        built_bytes = built.read_bytes()
        removed = "its signature is removed"
        unsigned = signing.without_signature(shipped)
        if name == "Launcher.exe":
            removed = "its signature and its file list are removed"
            unsigned = file_list.without_file_list(unsigned)
        signed, original = resources(shipped.read_bytes()), resources(built_bytes)
        problems += [f"{shown(name)}: its {what} differs from {built}'s"
                     for what in KEPT_RESOURCES if signed.get(what) != original.get(what)]
        if unsigned != built_bytes:
            problems.append(f"{shown(name)} is not {built} once {removed}")
    return problems


def check_file_list(d: Disc) -> Findings:
    """The file list the launcher carries, of the files it loads and starts
    (tooling/disc/file_list.py): a launcher with a file list loads and starts only the
    files that match it, so each must be on the disc as listed."""
    findings = Findings()
    launcher = d.find("Launcher.exe")
    if launcher is None:
        return findings  # the files check names it
    try:
        entries = file_list.read((d.root / launcher).read_bytes())
    except file_list.NoSlot as error:
        findings.notes.append(f"Launcher.exe has no slot for a file list ({error}): "
                              "it loads and starts whatever it finds")
        return findings
    except file_list.FileListError as error:
        findings.faults.append(f"Launcher.exe's file list is damaged ({error}): "
                               "the launcher stops with its fatal-error message before it "
                               "loads or starts anything")
        return findings
    if entries is None:
        findings.notes.append("Launcher.exe carries no file list (a developer's "
                              "build): it loads and starts whatever it finds")
        return findings
    if not file_list.required((d.root / launcher).read_bytes()):
        findings.notes.append("Launcher.exe is a developer's build given a file list, not the "
                              "release build (the win32-release preset): with its slot "
                              "emptied it would load and start whatever it finds")
    for entry in entries:
        found = d.find(entry.disc_path()) or entry.disc_path()
        if problem := file_list.difference(entry, d.root / found):
            findings.faults.append(problem)
    return findings


def disc_path(program: str) -> str:
    """A program as a plan names it (res\\Drassil.exe), as a path on the disc."""
    return program.replace("\\", "/")


def pe_image(d: Disc, name: str) -> pe.PeImage | None:
    """The PE image of a file on the disc as pefile reads it; None when the
    file is missing or no PE image."""
    found = d.find(name)
    image = pe.read(d.root / found) if found else None
    return image if isinstance(image, pe.PeImage) else None


def judged_files(d: Disc, names: list[str]) -> dict[str, pe.Judged]:
    """The judgement of the file Windows opens for each name, on every
    Windows that exists (a name of no file is judged as a file not found)."""
    paths = [d.root / (d.find(name) or name) for name in names]
    return dict(zip(names, pe.judge(paths, JUDGED_ON, d.judge)))


@dataclass(frozen=True)
class Refusal:
    """A verdict of the judgement that refuses a file, in words: the Windows
    error it fails with (None for a rule of ours), a short form for a table
    cell, and the reason, whose "{windows}" names the Windows versions it is
    refused on."""
    error: int | None
    cell: str
    why: str

    def reason(self, versions):
        low, high = min(versions), max(versions)
        span = (pe.version_text(low) if low == high
                else f"{pe.version_text(low)}\u2013{pe.version_text(high)}")
        return self.why.replace("{windows}", f"{'it is' if len(versions) == 1 else 'they are'} {span}")


DOS_PROGRAMS = {"DOS": "a DOS program", "NE": "a 16-bit Windows program (NE)",
                "LE": "a DOS extender's or driver's program (LE)"}


def file_words(rule: str) -> tuple[str, str] | None:
    """(cell, why) of the rules that say what the file is, alike for a
    program and a library."""
    return {"not opened": ("missing", "it is missing"),
            "no image": ("no program", "it is no Windows program"),
            # No linker writes such: the judgement reads no further.
            "far headers": ("bad header", "its headers lie beyond its first MiB, where no "
                                          "linker writes them")}.get(rule)


def program_words(rule: str, judged: pe.Judged) -> tuple[str, str]:
    if words := file_words(rule):
        return words
    built_for, version = pe.machine_name(judged), pe.version_text(judged.subsystem_version)
    if rule == "DOS program":
        return (f"is {judged.kind}", f"it is {DOS_PROGRAMS[judged.kind]}, which 64-bit Windows "
                                     "does not run (it has no NTVDM)")
    if rule == "other machine":
        runs = ("only 64-bit Windows runs" if built_for == layout.X64
                else "an x86 or x64 Windows does not run")
        return f"is {built_for}", f"it is built for {built_for}, which {runs}"
    return {
        "bad magic": ("bad header", f"its optional header is not of the kind {built_for} images "
                                    "have"),
        "not executable": ("no exe flag", "its header lacks the executable-image flag, without "
                                          "which Windows does not start it"),
        "DLL": ("is a DLL", "it is a DLL, which Windows does not start"),
        "truncated": ("is truncated", f"it is cut short: its headers and sections reach byte "
                                      f"{judged.reach}, and the file holds {judged.length}"),
        "native": ("is native", "it is of the native subsystem (Windows' own start-up "
                                "programs), which CreateProcess does not start"),
        "other subsystem": (f"subsystem {judged.subsystem}", f"its subsystem is "
                            f"{judged.subsystem}, not GUI (2) or console (3)"),
        "below oldest": ("below 3.10", f"its subsystem version {version} is below 3.10, which "
                                       "Windows refuses"),
        "newer Windows": (f"needs {version}", f"it needs Windows {version} (subsystem version), "
                                              "{windows}"),
    }[rule]


def library_words(rule: str, judged: pe.Judged, loader: str) -> tuple[str, str]:
    if words := file_words(rule):
        return words
    built_for, version = pe.machine_name(judged), pe.version_text(judged.subsystem_version)
    return {
        "DOS program": ("no program", f"it is a DOS or 16-bit program ({judged.kind}), no "
                                      "Windows library"),
        "other machine": (f"is {built_for}", f"it is built for {built_for} and the launcher for "
                                             f"{loader}, and a process loads only libraries of "
                                             "its own machine"),
        "newer Windows": (f"for {version}", f"it is built for Windows {version} (subsystem "
                                            "version), {windows}: our rule is that no library "
                                            "is built for a newer Windows than it is used on "
                                            "(the loader checks that on programs only)"),
    }[rule]


def program_refusal(judged: pe.Judged, windows: pe.Windows) -> Refusal | None:
    """What CreateProcess does with the file on that Windows, in words:
    None when it starts it."""
    verdict = judged.program(windows)
    return None if verdict.starts else Refusal(verdict.error, *program_words(verdict.rule, judged))


def library_refusal(judged: pe.Judged, windows: pe.Windows, loader: str) -> Refusal | None:
    """Whether a process built for `loader` may load the file as a library
    there, in words: None when it may."""
    verdict = judged.library(windows, loader)
    return None if verdict.starts else Refusal(verdict.error,
                                               *library_words(verdict.rule, judged, loader))


# Cells of files that the files and machines checks already name.
REPORTED_ELSEWHERE = {"missing", "no program"}
LIBRARIES = tuple(name for name in layout.LAUNCHER_FILES if name.lower().endswith(".dll"))
# Every Windows that exists, as the judgement takes it: its version and machine.
JUDGED_ON = sorted({(version, layout.X64 if bits == 64 else layout.X86)
                    for versions in WINDOWS.values() for bits, version in versions.items()})


def refusals(judged: dict[str, pe.Judged], started: list[str],
             windows: pe.Windows) -> dict[str, Refusal | None]:
    """The judgement of each file a run there starts or loads: programs as
    Windows judges them, the libraries against the launcher's machine.
    Where the launcher doesn't start, the launcher's alone."""
    launcher = program_refusal(judged["Launcher.exe"], windows)
    if launcher:
        return {"Launcher.exe": launcher}
    loader = pe.machine_name(judged["Launcher.exe"])
    return {name: library_refusal(judged[name], windows, loader) if name in LIBRARIES
            else program_refusal(judged[name], windows) for name in started}


def check_where_programs_run(d: Disc) -> Findings:
    """Crosses the launcher's plans with the disc's programs: on every
    Windows that exists and that the shipped launcher is built for, the
    launcher starts and loads its libraries, and every program the plan
    starts there starts. Where the launcher doesn't start, nothing else is
    judged."""
    findings = Findings()
    pe.require_judgement(d.judge)
    try:
        plans = matrix.load(d.plan_matrix)
    except (OSError, processes.CommandFailed, ValueError, KeyError, TypeError) as error:
        findings.notes.append(" ".join(f"not judged: the launcher's plans can't be read: {error}"
                                       .split()))
        return findings
    oldest = built_file_check.BUILDS[layout.SHIPPED_BUILD].oldest_windows
    order = list(layout.NEEDED)
    names = [*layout.LAUNCHER_FILES,
             *sorted(dict.fromkeys(disc_path(p) for plan in plans for p in plan.programs()),
                     key=lambda name: order.index(name) if name in order else len(order))]
    judged = judged_files(d, names)
    real = sorted((p for p in plans if p.bits in WINDOWS.get(p.label, {})),
                  key=lambda p: (p.bits, WINDOWS[p.label][p.bits]))
    refused: dict[tuple[str, Refusal], list[tuple[str, tuple[int, int]]]] = {}
    rows = []
    for plan in real:
        version = WINDOWS[plan.label][plan.bits]
        windows = f"{plan.label} {plan.bits}-bit"
        started = [*layout.LAUNCHER_FILES, *(disc_path(p) for p in plan.programs())]
        found = refusals(judged, started, (version, layout.X64 if plan.bits == 64 else layout.X86))
        launcher = found["Launcher.exe"]
        if launcher:
            row = f"the launcher does not start there (Launcher.exe {launcher.cell})"
            judged_there = ["Launcher.exe"] if version >= oldest else []
        elif version < oldest:
            row = f"the launcher is not built for it (it is for {pe.version_text(oldest)} on)"
            judged_there = []
        else:
            row = [found[name].cell if found.get(name) else "starts" if name in found else "-"
                   for name in names]
            judged_there = [name for name, why in found.items() if why]
        for name in judged_there:
            if found[name].cell not in REPORTED_ELSEWHERE:
                refused.setdefault((name, found[name]), []).append((windows, version))
        rows.append((f"{windows} {pe.version_text(version)}", row))
    for (name, why), where in sorted(refused.items(), key=lambda item: names.index(item[0][0])):
        verb = "can't be used" if name in LIBRARIES else "can't start"
        findings.faults.append(f"{shown(name)} {verb} on {', '.join(w for w, _ in where)}: "
                               f"{why.reason([v for _, v in where])}")
    unreal = [f"{p.label} {p.bits}-bit" for p in plans if p not in real]
    findings.table = where_table(names, {name: described(d, name, judged[name]) for name in names},
                                 rows, unreal)
    return findings


SUBSYSTEMS = {pe.IMAGE_SUBSYSTEM_NATIVE: "native", pe.IMAGE_SUBSYSTEM_WINDOWS_GUI: "GUI",
              pe.IMAGE_SUBSYSTEM_WINDOWS_CUI: "console"}


def described(d: Disc, name: str, judged: pe.Judged) -> str:
    """What the file is, as the judgement read it; for a file that is no
    PE image, why pefile can't read it as one."""
    if judged.kind == "not opened":
        return "missing"
    if judged.kind in DOS_PROGRAMS:
        return f"{judged.kind} program (no PE image)"
    if judged.kind == "far headers":
        return "its headers lie beyond its first MiB"
    if judged.kind != "PE":
        image = pe.read(d.root / (d.find(name) or name))
        return image if isinstance(image, str) else "no Windows program"
    kind = ("DLL" if judged.characteristics & pe.IMAGE_FILE_DLL
            else SUBSYSTEMS.get(judged.subsystem, f"subsystem {judged.subsystem}") + " program")
    return (f"{pe.machine_name(judged)} {kind}, subsystem version "
            f"{pe.version_text(judged.subsystem_version)}, OS version "
            f"{pe.version_text(judged.os_version)}")


def where_table(names: list[str], descriptions: dict[str, str], rows: list,
                unreal: list[str]) -> list[str]:
    """The table of where each program starts: a row per Windows, a column
    per program."""
    lines = ["Where programs run: each file's machine and kind, its subsystem version (no "
             "Windows older than that starts a program, and we use no library there) and its "
             "OS version (shown only: Windows doesn't check it):"]
    lines += [f"  {shown(name)}: {descriptions[name]}" for name in names]
    lines.append("On each Windows that exists (starts; -: not started there; needs N.N: it "
                 "needs a newer Windows; for N.N: a library built for a newer Windows; is "
                 "MACHINE: built for a machine that Windows doesn't run or the launcher can't "
                 "load; is DOS, is NE, is LE: a DOS or 16-bit program, which only 32-bit "
                 "Windows runs; is a DLL, is native, subsystem N, below 3.10, no exe flag, "
                 "bad header, is truncated: no program Windows starts; missing, no program: "
                 "see the files and machines checks):")
    table = [["Windows", *map(shown, names)], *([windows, *row] for windows, row in rows
                                                if isinstance(row, list))]
    widths = [max(len(cells[i]) for cells in table) for i in range(len(table[0]))]

    def line(cells: list[str]) -> str:
        return "  " + "  ".join(cell.ljust(width) for cell, width in zip(cells, widths)).rstrip()

    lines.append(line(table[0]))
    lines += [line([windows, *row]) if isinstance(row, list) else line([windows, row])
              for windows, row in rows]
    if unreal:
        lines.append(f"No such Windows, not judged: {', '.join(unreal)}")
    return lines


def check_registry_view(d: Disc) -> Findings:
    """A 64-bit tool and the 32-bit launcher see different registry views
    on 64-bit Windows: what the tool writes to its own the launcher never
    reads."""
    findings = Findings()
    launcher = pe_image(d, "Launcher.exe")
    if launcher is None or pe.machine_name(launcher) != layout.X86:
        return findings
    for tool in layout.TOOLS:
        image = pe_image(d, tool)
        if image is not None and pe.machine_name(image) == layout.X64:
            findings.notes.append(
                f"{shown(tool)} is built for x64 and Launcher.exe for x86: on 64-bit Windows the "
                f"launcher reads MBModel from the 32-bit registry view, "
                f"HKLM\\SOFTWARE\\Wow6432Node\\{layout.PUBLISHER}, as it opens "
                f"HKLM\\SOFTWARE\\{layout.PUBLISHER} with "
                "KEY_READ and no view flag (only the Windows version values it reads from the "
                "system's own view, which an in-place upgrade keeps current); the tool must write "
                "MBModel with KEY_WOW64_32KEY (or to both views) to be seen there, else the "
                f"launcher starts it twice, {tool_probe_waits(d)} and goes on without the model")
    return findings


def tool_probe_waits(d: Disc) -> str:
    """A tool probe's waits in all, the launcher's own as its plan matrix
    carries them."""
    try:
        return f"waits {sum(matrix.waits(d.plan_matrix).values())} ms"
    except (OSError, processes.CommandFailed, ValueError, KeyError, TypeError):
        return "waits"  # the plan matrix's own note says why it can't be read


def check_dlls_beside_programs(d: Disc) -> Findings:
    """Files beside a program the launcher starts that bear a System32
    DLL's name: Windows looks in a program's own folder first."""
    findings = Findings()
    programs: dict[str, list[str]] = {}
    for listed in file_list.LISTED:
        if listed.lower().endswith(".exe"):
            folder, _, _ = disc_path(listed).rpartition("/")
            programs.setdefault(folder.lower(), []).append(shown(listed))
    for name in d.files():
        folder, _, file = name.rpartition("/")
        beside = programs.get(folder.lower())
        if beside and file.lower() in system_dlls.SYSTEM32_DLLS:
            findings.notes.append(
                f"warning: {shown(name)} lies beside {' and '.join(beside)} and bears the name of "
                f"a System32 DLL: a program there that loads {file} by name runs this file "
                "instead, elevated, on Windows that can't start it preferring System32 (before "
                "Windows 10 1607); rename it or move it out of the program's folder")
    return findings


# (description, when it applies, check)
CHECKS = [
    ("volume label", lambda d: d.iso is not None, check_volume_label),
    ("files", lambda d: True, check_files),
    ("file names", lambda d: True, check_file_names),
    ("machines", lambda d: True, check_machines),
    ("signatures", lambda d: True, check_signatures),
    ("autorun.inf", lambda d: True, check_autorun),
    ("file list", lambda d: True, check_file_list),
    ("unchanged by signing", lambda d: d.built is not None, check_unchanged_by_signing),
    ("where programs run", lambda d: True, check_where_programs_run),
    ("registry view", lambda d: True, check_registry_view),
    ("DLLs beside programs", lambda d: True, check_dlls_beside_programs),
]


def plan_matrix(program: Path) -> list[str]:
    if not program.is_file():
        return [f"NOTE plan matrix: {program} isn't built (cmake --workflow --preset host builds it)"]
    try:
        text = processes.run([str(program)], timeout=120).stdout
    except processes.CommandFailed as error:
        return [f"NOTE plan matrix: {error}".replace("\n", " ")]
    return [f"The launcher's plans ({program}):", *("  " + line for line in text.splitlines())]


def check_folder(d: Disc, label: str, skip: Collection[str] = ()) -> list[str]:
    """One line per check, PASS or FAIL with the fault; NOTE lines; then the
    checks' tables. The checks named in `skip` are left out. Without the
    program judgement, which "where programs run" can't mean anything
    without, it raises errors.EnvironmentProblem before any check."""
    if "where programs run" not in skip:
        pe.require_judgement(d.judge)
    lines, tables = [], []
    for description, applies, check in CHECKS:
        if description in skip or not applies(d):
            continue
        found = check(d)
        findings = found if isinstance(found, Findings) else Findings(faults=found)
        lines += [f"FAIL {label}: {description}: {fault}" for fault in findings.faults]
        lines += [f"NOTE {label}: {description}: {note}" for note in findings.notes]
        if not findings.faults:
            lines.append(f"PASS {label}: {description}")
        tables += findings.table
    return lines + tables


def check_disc(path: Path, cas: list[Path], built: Path | None = None,
               volume_id: str = layout.VOLUME_ID, plan_matrix: Path = matrix.PLAN_MATRIX,
               skip: Collection[str] = (), judge: Path = pe.PROGRAM_JUDGEMENT) -> list[str]:
    """Checks a disc folder, or an ISO image, which it extracts first. Raises
    processes.CommandFailed when an image can't be read, and
    errors.EnvironmentProblem when the program judgement isn't built."""
    if path.is_dir():
        return check_folder(Disc(path, None, cas, built, volume_id, plan_matrix, judge),
                            path.name, skip)
    with tempfile.TemporaryDirectory(prefix="disc-check-") as scratch:
        root = iso.extract(path, Path(scratch) / "disc")
        return check_folder(Disc(root, path, cas, built, volume_id, plan_matrix, judge),
                            path.name, skip)
