"""Reads the parts of a PE image (a Windows program or library) that the
checks of our built files, the signatures and the file list
look at, through pefile, so no Windows tool is needed. A malformed image
raises PeError.

pefile reads what it can of a damaged file; where the checks can't accept
that, they look for themselves: a file cut short before its subsystem field
(pefile pads a cut optional header with zeros); the section table, read
from the headers (pefile leaves out section headers it can't read, and a
section whose data lies past the file's end); a table of imports, exports or
resources that pefile gave up on; resource data the file doesn't hold.

Whether Windows starts a program or loads a library is not judged here but
by the preview's own judgement, which the host build's program_judgement
runs (judge()): one judgement for the preview and the disc check."""

import json
import struct
from dataclasses import dataclass
from pathlib import Path

import pefile

from tooling import errors, processes
from tooling.plans import host

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_SUBSYSTEM_NATIVE = 1
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
IMAGE_FILE_DLL = 0x2000
MACHINE_X86, MACHINE_X64, MACHINE_ARM64 = 0x014C, 0x8664, 0xAA64
# The names Windows gives the machines.
MACHINES = {MACHINE_X86: "x86", MACHINE_X64: "x64", MACHINE_ARM64: "ARM64"}
SECURITY_DIRECTORY = 4


class PeError(Exception):
    pass


IMPORT_DIRECTORY, RESOURCE_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 2, 13
EXPORT_DIRECTORY = 0
# The directories pefile reads into an attribute of its own.
PARSED = {EXPORT_DIRECTORY: "DIRECTORY_ENTRY_EXPORT", IMPORT_DIRECTORY: "DIRECTORY_ENTRY_IMPORT",
          RESOURCE_DIRECTORY: "DIRECTORY_ENTRY_RESOURCE",
          DELAY_IMPORT_DIRECTORY: "DIRECTORY_ENTRY_DELAY_IMPORT"}


# The optional header's offset from "PE\0\0", and where its subsystem field ends.
OPTIONAL_HEADER_AT, SUBSYSTEM_END = 24, 70


class PeImage:
    """A PE image's headers, imports, exports and resources."""

    def __init__(self, data):
        self.data = data
        # A file that holds its headers through the subsystem field is read,
        # cut or not: its cut section table is read as zeros (pefile refuses
        # one cut short), so its file list's slot can still be looked for.
        if data[:2] != b"MZ":
            raise PeError("no MZ header")
        try:
            new_header = struct.unpack_from("<I", data, 0x3C)[0]
            sections, optional_size = struct.unpack_from("<H12xH", data, new_header + 6)
        except struct.error:
            raise PeError("its headers are cut short") from None
        judged_end = new_header + OPTIONAL_HEADER_AT + SUBSYSTEM_END
        if judged_end > len(data):
            raise PeError(f"its optional header is cut short: the file ends at byte {len(data)}, "
                          f"before the end of its subsystem field (byte {judged_end})")
        # Where the section table ends, as the headers say.
        self.headers_end = new_header + OPTIONAL_HEADER_AT + optional_size + 40 * sections
        try:
            padded = bytes(data).ljust(self.headers_end, b"\0")
            self._pe = pefile.PE(data=padded, fast_load=True)
        except pefile.PEFormatError as error:
            raise PeError(error.value) from None
        header, optional = self._pe.FILE_HEADER, self._pe.OPTIONAL_HEADER
        self.machine, self.characteristics = header.Machine, header.Characteristics
        self.image_base = optional.ImageBase
        # (major, minor): the oldest Windows the image is built for.
        self.subsystem_version = (optional.MajorSubsystemVersion, optional.MinorSubsystemVersion)
        self.subsystem, self.dll_characteristics = optional.Subsystem, optional.DllCharacteristics
        # The optional header's CheckSum, which the linker fills in.
        self.checksum_at = optional.get_field_absolute_offset("CheckSum")
        self.directories = [(d.VirtualAddress, d.Size) for d in optional.DATA_DIRECTORY]
        # {name: (raw offset, raw size)} of the sections, the name as its 8
        # bytes hold it, as the section table says. Read here: pefile leaves
        # out a section whose data lies past the file's end, which the file
        # list's slot may be.
        self.named_sections = {}
        for at in range(self.headers_end - 40 * sections, self.headers_end, 40):
            name, raw_size, raw_offset = struct.unpack_from("<8s8xII", padded, at)
            self.named_sections.setdefault(name.rstrip(b"\0"), (raw_offset, raw_size))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def _parsed(self, index):
        """pefile's reading of a data directory; None when the image has
        none, PeError when it has one that pefile could not read."""
        if not self.directory(index)[1]:
            return None
        if self.headers_end > len(self.data):
            raise PeError(f"its headers reach byte {self.headers_end}, past the end of the file")
        name = PARSED[index]
        if not hasattr(self._pe, name):
            self._pe.parse_data_directories(directories=[index])
        if not hasattr(self._pe, name):
            said = "; ".join(self._pe.get_warnings()[-2:]) or "pefile could not read it"
            raise PeError(f"its {name.removeprefix('DIRECTORY_ENTRY_').lower().replace('_', ' ')} "
                          f"directory is unreadable: {said}")
        return getattr(self._pe, name)

    def _data(self, rva, size):
        try:
            data = self._pe.get_data(rva, size)
        except pefile.PEFormatError as error:
            raise PeError(error.value) from None
        if len(data) != size:
            raise PeError(f"{size} bytes at RVA 0x{rva:X} lie past the end of the file")
        return data

    def imports(self):
        """{dll name: [function names]}, delay-loaded DLLs included; ordinals
        come back as '#n'."""
        found = {}
        for index in (IMPORT_DIRECTORY, DELAY_IMPORT_DIRECTORY):
            for entry in self._parsed(index) or []:
                found.setdefault(entry.dll.decode("ascii", "replace"), []).extend(
                    f"#{i.ordinal}" if i.import_by_ordinal else i.name.decode("ascii", "replace")
                    for i in entry.imports)
        return found

    def exports(self):
        directory = self._parsed(EXPORT_DIRECTORY)
        return [s.name.decode("ascii", "replace") for s in directory.symbols if s.name] if directory else []

    def resources(self):
        """{(type, name): data} for the first language of each resource.
        Types and names are numbers, or text for named ones."""
        directory = self._parsed(RESOURCE_DIRECTORY)
        if directory is None:
            return {}

        def key(entry):
            return entry.id if entry.name is None else entry.name.decode("utf-8")

        found = {}
        for kind in directory.entries:
            for named in getattr(kind, "directory", None) and kind.directory.entries or []:
                languages = getattr(named, "directory", None) and named.directory.entries
                if languages:
                    data = languages[0].data.struct
                    found[(key(kind), key(named))] = self._data(data.OffsetToData, data.Size)
        return found

    def version_strings(self):
        """{string table key: {name: value}} from the version record, as
        pefile reads it."""
        self._parsed(RESOURCE_DIRECTORY)
        tables = {}
        for info in getattr(self._pe, "FileInfo", []):
            for entry in info:
                for table in getattr(entry, "StringTable", []):
                    tables[table.LangID.decode("ascii", "replace").lower()] = {
                        name.decode("utf-8", "replace"): value.decode("utf-8", "replace")
                        for name, value in table.entries.items()}
        return tables


def icon_group_entries(blob):
    """(width, height, colours, icon id) per image of a GRPICONDIR, a
    resource's own format, which pefile doesn't read."""
    count = struct.unpack_from("<H", blob, 4)[0]
    entries = []
    for i in range(count):
        width, height, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", blob, 6 + 14 * i)
        entries.append((width or 256, height or 256, colours or (1 << bits if bits < 16 else 0), icon_id))
    return entries


def checksum(data):
    """The PE checksum of `data` as the linker computes it (its own CheckSum
    field left out)."""
    try:
        return pefile.PE(data=bytes(data), fast_load=True).generate_checksum()
    except pefile.PEFormatError as error:
        raise PeError(error.value) from None


def is_pe(path: Path) -> bool:
    """A Windows program or library, whatever its name."""
    with path.open("rb") as f:
        head = f.read(64)
        if len(head) < 64 or head[:2] != b"MZ":
            return False
        f.seek(struct.unpack_from("<I", head, 0x3C)[0])
        return f.read(4) == b"PE\0\0"


def read(path: Path) -> "PeImage | str":
    """The image, or why it can't be read as one."""
    try:
        return PeImage(path.read_bytes())
    except (PeError, struct.error) as error:
        return str(error)


def is_signed(path: Path) -> bool:
    """Whether a PE file carries an Authenticode signature (its security
    directory is not empty)."""
    image = read(path)
    return not isinstance(image, str) and image.directory(SECURITY_DIRECTORY)[1] != 0


def version_text(version):
    return f"{version[0]}.{version[1]}"


def machine_name(image):
    """The name Windows gives the machine of a PeImage or a Judged file."""
    return MACHINES.get(image.machine, f"machine 0x{image.machine:04X}")


# Where the host build leaves the program judgement, the preview's own
# (preview/ProgramJudgement.cpp through tooling/native/ProgramJudgementMain.cpp):
# the one judgement of whether Windows starts a program or loads a library.
PROGRAM_JUDGEMENT = host.program("program_judgement")
JUDGEMENT_LIMIT_S = 120
MACHINE_NAMES = (MACHINES[MACHINE_X86], MACHINES[MACHINE_X64])


@dataclass(frozen=True)
class Verdict:
    """One verdict of the judgement: the rule that decided ("starts" when
    none refused the file; preview/ProgramJudgement.h names them) and the
    Windows error it fails with, None where there is none (it starts, or
    only a rule of ours refuses it)."""
    rule: str
    error: int | None

    @property
    def starts(self) -> bool:
        return self.rule == "starts"


# A Windows as the judgement takes it: its version (major, minor) and its
# own machine, x86 or x64.
Windows = tuple[tuple[int, int], str]


@dataclass(frozen=True)
class Judged:
    """A file as the judgement read it, and its verdicts on each Windows:
    as a program, and as a library loaded by a process of either machine.
    The PE fields are read for kind "PE" only."""
    kind: str  # "not opened", "no image", "far headers", "DOS", "NE", "LE" or "PE"
    length: int
    machine: int
    characteristics: int
    subsystem: int
    subsystem_version: tuple[int, int]
    os_version: tuple[int, int]
    reach: int  # how far its headers and sections' raw data reach
    programs: dict[Windows, Verdict]
    libraries: dict[tuple[Windows, str], Verdict]  # by the loading process's machine

    def program(self, windows: Windows) -> Verdict:
        return self.programs[windows]

    def library(self, windows: Windows, loader: str) -> Verdict:
        return self.libraries[(windows, loader)]


def windows_argument(windows: Windows) -> str:
    return f"{version_text(windows[0])}/{windows[1]}"


def _verdict(found: dict) -> Verdict:
    return Verdict(found["rule"], found["error"] or None)


def require_judgement(program: Path = PROGRAM_JUDGEMENT) -> None:
    """errors.EnvironmentProblem, naming the build command, when the
    program judgement isn't built: a check of where programs run means
    nothing without it."""
    if not program.is_file():
        raise errors.EnvironmentProblem(f"the program judgement {host.not_built(program)}")


def judge(paths: list[Path], windows: list[Windows],
          program: Path = PROGRAM_JUDGEMENT) -> list[Judged]:
    """The judgement of each file on each Windows, in the order of `paths`,
    from the host build's program_judgement; errors.EnvironmentProblem when
    it isn't built."""
    require_judgement(program)
    argv = [str(program)]
    for each in windows:
        argv += ["--windows", windows_argument(each)]
    output = processes.run([*argv, "--", *map(str, paths)], timeout=JUDGEMENT_LIMIT_S).stdout
    judged = []
    for found in json.loads(output)["files"]:
        on = found["verdicts"]
        judged.append(Judged(
            found["kind"], found["length"], found["machine"], found["characteristics"],
            found["subsystem"], tuple(found["subsystem_version"]), tuple(found["os_version"]),
            found["reach"],
            {each: _verdict(on[windows_argument(each)]["program"]) for each in windows},
            {(each, loader): _verdict(on[windows_argument(each)]["library"][loader])
             for each in windows for loader in MACHINE_NAMES}))
    return judged
