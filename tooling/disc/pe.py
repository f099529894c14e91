"""Reads the parts of a PE image (a Windows program or library) that the
checks look at, through pefile, so no Windows tool is needed. A malformed
image raises PeError.

pefile reads what it can of a damaged file; where the checks can't accept
that, they look for themselves: a file cut short before the last field the
program judgement reads (pefile pads a cut optional header with zeros); the
section table's end, which the judgement holds to the file's length like
the sections' data (pefile leaves out section headers it can't read); a
table of imports, exports or resources that pefile gave up on; resource
data the file doesn't hold. DOS and 16-bit programs, which pefile only names
in its complaint, are told apart here (dos_kind)."""

import struct
from dataclasses import dataclass
from pathlib import Path

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_SUBSYSTEM_NATIVE = 1
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3
IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002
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
        # The headers' reach, read as the program judgement reads it: a file
        # that holds its fields through the subsystem is judged, cut or not
        # (its machine comes first), and its cut headers are read as zeros
        # (pefile refuses a section table cut short) to be refused as cut.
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
        # 0x10B for a 32-bit image, 0x20B (PE32+) for a 64-bit one.
        self.magic = optional.Magic
        self.image_base = optional.ImageBase
        # Both (major, minor). The loader refuses an image whose subsystem
        # version is higher than the running Windows; the OS version it
        # doesn't look at.
        self.os_version = (optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion)
        self.subsystem_version = (optional.MajorSubsystemVersion, optional.MinorSubsystemVersion)
        self.subsystem, self.dll_characteristics = optional.Subsystem, optional.DllCharacteristics
        self.headers_size = optional.SizeOfHeaders
        # The optional header's CheckSum, which the linker fills in.
        self.checksum_at = optional.get_field_absolute_offset("CheckSum")
        self.directories = [(d.VirtualAddress, d.Size) for d in optional.DATA_DIRECTORY]
        # (raw offset, raw size) of each section, as the section table says.
        # Read here: pefile leaves out a section whose data lies past the
        # file's end, the very one the judgement refuses and the list's slot
        # must name.
        self.sections = []
        # {name: (raw offset, raw size)}, the name as its 8 bytes hold it.
        self.named_sections = {}
        for at in range(self.headers_end - 40 * sections, self.headers_end, 40):
            name, raw_size, raw_offset = struct.unpack_from("<8s8xII", padded, at)
            self.sections.append((raw_offset, raw_size))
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


@dataclass(frozen=True)
class DosImage:
    """An MZ file with no PE image behind it: a DOS program, or a 16-bit one
    whose new header is NE (16-bit Windows) or LE (a VxD or a DOS
    extender's program); what Windows runs of each is the DOS program."""
    kind: str  # "DOS", "NE" or "LE"


def dos_kind(data: bytes) -> str | None:
    """The kind of DOS or 16-bit program the file is, None for a PE image
    or no MZ file at all. Where e_lfanew points past the file's end there is
    no new header: the field is a DOS program's own bytes."""
    if len(data) < 64 or data[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    signature = data[at:at + 4] if at + 4 <= len(data) else b""
    if signature == b"PE\0\0":
        return None
    return {b"NE": "NE", b"LE": "LE", b"LX": "LE"}.get(signature[:2], "DOS")


def read_program(path: Path) -> "PeImage | DosImage | str":
    """A program's file as the loader sees it: a PE image, a DOS or 16-bit
    program, or why it is neither."""
    data = path.read_bytes()
    kind = dos_kind(data)
    if kind:
        return DosImage(kind)
    try:
        return PeImage(data)
    except (PeError, struct.error) as error:
        return str(error)


def is_signed(path: Path) -> bool:
    """Whether a PE file carries an Authenticode signature (its security
    directory is not empty)."""
    image = read(path)
    return not isinstance(image, str) and image.directory(SECURITY_DIRECTORY)[1] != 0


# The Windows errors CreateProcess fails with before a program runs.
ERROR_FILE_NOT_FOUND = 2
ERROR_CHILD_NOT_COMPLETE = 129
ERROR_BAD_EXE_FORMAT = 193
ERROR_EXE_MACHINE_TYPE_MISMATCH = 216
# The loader refuses a subsystem version below Windows NT 3.10's.
OLDEST_SUBSYSTEM_VERSION = (3, 10)
X86, X64 = MACHINES[MACHINE_X86], MACHINES[MACHINE_X64]
# The machines a Windows of each machine runs (x64: x86 through WOW64).
RUNS_MACHINES = {X86: {X86}, X64: {X86, X64}}


def version_text(version):
    return f"{version[0]}.{version[1]}"


def machine_name(image):
    return MACHINES.get(image.machine, f"machine 0x{image.machine:04X}")


@dataclass(frozen=True)
class Refusal:
    """Why Windows won't start a program (or we won't use a library): the
    Windows error it fails with (None for a rule of ours), a short form for
    a table cell, and the reason, whose "{windows}" names the Windows
    versions it is refused on."""
    error: int | None
    cell: str
    why: str

    def reason(self, versions):
        low, high = min(versions), max(versions)
        span = version_text(low) if low == high else f"{version_text(low)}\u2013{version_text(high)}"
        return self.why.replace("{windows}", f"{'it is' if len(versions) == 1 else 'they are'} {span}")


def beyond_the_file(image):
    """How far the headers and sections' raw data reach when that is past
    the file's end (the loader maps them all from it), else None."""
    reach = max([image.headers_size, image.headers_end, *(raw_offset + raw_size
                                       for raw_offset, raw_size in image.sections
                                       if raw_size)])
    return reach if reach > len(image.data) else None


def program_refusal(image, version, machine):
    """What CreateProcess on a Windows of `version` (major, minor) and
    `machine` (x86, x64) does with `image` (a PeImage, a DosImage, or why
    the file is none: "missing" or the reader's complaint): None when it
    starts it."""
    if image == "missing":
        return Refusal(ERROR_FILE_NOT_FOUND, "missing", "it is missing")
    if isinstance(image, str):
        return Refusal(ERROR_BAD_EXE_FORMAT, "no program", f"it is no Windows program ({image})")
    if isinstance(image, DosImage):
        if machine == X86:
            return None  # NTVDM runs it
        what = {"DOS": "a DOS program", "NE": "a 16-bit Windows program (NE)",
                "LE": "a DOS extender's or driver's program (LE)"}[image.kind]
        return Refusal(ERROR_EXE_MACHINE_TYPE_MISMATCH, f"is {image.kind}",
                       f"it is {what}, which 64-bit Windows does not run (it has no NTVDM)")
    built_for = machine_name(image)
    if built_for not in RUNS_MACHINES[machine]:
        runs = ("only 64-bit Windows runs" if built_for == X64
                else "an x86 or x64 Windows does not run")
        return Refusal(ERROR_EXE_MACHINE_TYPE_MISMATCH, f"is {built_for}",
                       f"it is built for {built_for}, which {runs}")
    if image.magic != (pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS if built_for == X64
                       else pefile.OPTIONAL_HEADER_MAGIC_PE):
        return Refusal(ERROR_BAD_EXE_FORMAT, "bad header",
                       f"its optional header is not of the kind {built_for} images have")
    if not image.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE:
        return Refusal(ERROR_BAD_EXE_FORMAT, "no exe flag",
                       "its header lacks the executable-image flag, without which Windows "
                       "does not start it")
    if image.characteristics & IMAGE_FILE_DLL:
        return Refusal(ERROR_BAD_EXE_FORMAT, "is a DLL", "it is a DLL, which Windows does not start")
    reach = beyond_the_file(image)
    if reach:
        return Refusal(ERROR_BAD_EXE_FORMAT, "is truncated",
                       f"it is cut short: its headers and sections reach byte {reach}, and the "
                       f"file holds {len(image.data)}")
    if image.subsystem == IMAGE_SUBSYSTEM_NATIVE:
        return Refusal(ERROR_CHILD_NOT_COMPLETE, "is native",
                       "it is of the native subsystem (Windows' own start-up programs), "
                       "which CreateProcess does not start")
    if image.subsystem not in (IMAGE_SUBSYSTEM_WINDOWS_GUI, IMAGE_SUBSYSTEM_WINDOWS_CUI):
        return Refusal(ERROR_BAD_EXE_FORMAT, f"subsystem {image.subsystem}",
                       f"its subsystem is {image.subsystem}, not GUI (2) or console (3)")
    if image.subsystem_version < OLDEST_SUBSYSTEM_VERSION:
        return Refusal(ERROR_BAD_EXE_FORMAT, f"below {version_text(OLDEST_SUBSYSTEM_VERSION)}",
                       f"its subsystem version {version_text(image.subsystem_version)} is below "
                       f"{version_text(OLDEST_SUBSYSTEM_VERSION)}, which Windows refuses")
    if image.subsystem_version > version:
        return Refusal(ERROR_BAD_EXE_FORMAT, f"needs {version_text(image.subsystem_version)}",
                       f"it needs Windows {version_text(image.subsystem_version)} "
                       "(subsystem version), {windows}")
    return None


def library_refusal(image, version, loader):
    """Whether a process built for the machine `loader` may load the library
    `image` on a Windows of `version`: None when it may. Windows loads only
    libraries of the process's own machine. Its loader doesn't check a
    library's subsystem version, but our rule is that no library is built
    for a newer Windows than it is used on."""
    if isinstance(image, str):
        return program_refusal(image, version, loader)  # missing, or no image at all
    if isinstance(image, DosImage):
        return Refusal(ERROR_BAD_EXE_FORMAT, "no program",
                       f"it is a DOS or 16-bit program ({image.kind}), no Windows library")
    built_for = machine_name(image)
    if built_for != loader:
        return Refusal(ERROR_BAD_EXE_FORMAT, f"is {built_for}",
                       f"it is built for {built_for} and the launcher for {loader}, and a "
                       "process loads only libraries of its own machine")
    if image.subsystem_version > version:
        return Refusal(None, f"for {version_text(image.subsystem_version)}",
                       f"it is built for Windows {version_text(image.subsystem_version)} "
                       "(subsystem version), {windows}: our rule is that no library is built "
                       "for a newer Windows than it is used on (the loader checks that on "
                       "programs only)")
    return None
