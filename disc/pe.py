"""Reads the parts of a PE image (a Windows program or library) that the
checks look at, directly, so no Windows tool is needed. Every read is
bounds-checked and a malformed image raises PeError."""

import struct
from dataclasses import dataclass
from pathlib import Path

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


class PeImage:
    """A PE image's headers, imports, exports and resources."""

    def __init__(self, data):
        self.data = data
        if self._unpack("<H", 0)[0] != 0x5A4D:
            raise PeError("no MZ header")
        pe = self._unpack("<I", 0x3C)[0]
        if self._bytes(pe, 4) != b"PE\0\0":
            raise PeError("no PE signature")
        self.machine, section_count = self._unpack("<HH", pe + 4)
        optional_size, self.characteristics = self._unpack("<HH", pe + 20)
        optional = pe + 24
        magic = self._unpack("<H", optional)[0]
        if magic not in (0x10B, 0x20B):
            raise PeError(f"unknown optional header magic 0x{magic:X}")
        pe32_plus = self.pe32_plus = magic == 0x20B
        self.image_base = self._unpack("<Q" if pe32_plus else "<I", optional + (24 if pe32_plus else 28))[0]
        # Both (major, minor). The loader refuses an image whose subsystem
        # version is higher than the running Windows; the OS version it
        # doesn't look at.
        self.os_version = self._unpack("<HH", optional + 40)
        self.subsystem_version = self._unpack("<HH", optional + 48)
        self.subsystem, self.dll_characteristics = self._unpack("<HH", optional + 68)
        self.headers_size = self._unpack("<I", optional + 60)[0]
        # The optional header's CheckSum, which the linker fills in.
        self.checksum_at = optional + 64
        directory_count_at = optional + (108 if pe32_plus else 92)
        directory_count = self._unpack("<I", directory_count_at)[0]
        self.directories = [self._unpack("<II", directory_count_at + 4 + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.sections = []
        # {name: (raw offset, raw size)}, the name as its 8 bytes hold it.
        self.named_sections = {}
        for i in range(section_count):
            at = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = self._unpack("<IIII", at + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset, raw_size))
            self.named_sections.setdefault(self._bytes(at, 8).rstrip(b"\0"), (raw_offset, raw_size))

    def _bytes(self, offset, size):
        if offset < 0 or offset + size > len(self.data):
            raise PeError(f"read of {size} bytes at 0x{offset:X} past the end of the file")
        return self.data[offset:offset + size]

    def _unpack(self, layout, offset):
        return struct.unpack(layout, self._bytes(offset, struct.calcsize(layout)))

    def offset(self, rva):
        if rva < self.headers_size:
            return rva
        for virtual_address, virtual_size, raw_offset, raw_size in self.sections:
            if virtual_address <= rva < virtual_address + virtual_size:
                if rva - virtual_address >= raw_size:
                    raise PeError(f"RVA 0x{rva:X} lies in uninitialised data")
                return raw_offset + rva - virtual_address
        raise PeError(f"RVA 0x{rva:X} lies in no section")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def c_string(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise PeError(f"unterminated name at RVA 0x{rva:X}")
        return self.data[start:end].decode("ascii", "replace")

    def _thunk_names(self, rva, thunk_size):
        """Imported names from a lookup table; ordinals come back as '#n'."""
        ordinal_flag = 1 << (thunk_size * 8 - 1)
        names = []
        while True:
            thunk = self._unpack("<Q" if thunk_size == 8 else "<I", self.offset(rva))[0]
            if thunk == 0:
                return names
            if thunk & ordinal_flag:
                names.append(f"#{thunk & 0xFFFF}")
            else:
                # A 16-bit hint comes before the name.
                names.append(self.c_string((thunk & 0x7FFFFFFF) + 2))
            rva += thunk_size

    def imports(self):
        """{dll name: [function names]}, delay-loaded DLLs included."""
        thunk_size = 8 if self.machine == 0x8664 else 4
        found = {}
        rva, size = self.directory(1)
        if size:
            at = self.offset(rva)
            while True:
                lookup, _, _, name, address_table = self._unpack("<IIIII", at)
                if name == 0:
                    break
                found.setdefault(self.c_string(name), []).extend(
                    self._thunk_names(lookup or address_table, thunk_size))
                at += 20
        rva, size = self.directory(13)
        if size:
            at = self.offset(rva)
            while True:
                attributes, name, _, _, lookup = self._unpack("<IIIII", at)
                if name == 0:
                    break
                # Old linkers wrote virtual addresses rather than RVAs.
                base = 0 if attributes & 1 else self.image_base
                found.setdefault(self.c_string(name - base), []).extend(
                    self._thunk_names(lookup - base, thunk_size))
                at += 32
        return found

    def exports(self):
        rva, size = self.directory(0)
        if not size:
            return []
        # NumberOfNames at 24 and AddressOfNames at 32.
        at = self.offset(rva)
        count = self._unpack("<I", at + 24)[0]
        names_rva = self._unpack("<I", at + 32)[0]
        return [self.c_string(self._unpack("<I", self.offset(names_rva + 4 * i))[0])
                for i in range(count)]

    def resources(self):
        """{(type, name): data} for the first language of each resource.
        Types and names are numbers, or text for named ones."""
        rva, size = self.directory(2)
        if not size:
            return {}
        base = self.offset(rva)

        def entries(directory_offset):
            named, numbered = self._unpack("<HH", base + directory_offset + 12)
            for i in range(named + numbered):
                name, target = self._unpack("<II", base + directory_offset + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    length = self._unpack("<H", at)[0]
                    name = self._bytes(at + 2, 2 * length).decode("utf-16-le")
                yield name, target

        found = {}
        for type_key, type_target in entries(0):
            for name_key, name_target in entries(type_target & 0x7FFFFFFF):
                for _, language_target in entries(name_target & 0x7FFFFFFF):
                    data_rva, data_size = self._unpack("<II", base + language_target)
                    found[(type_key, name_key)] = self._bytes(self.offset(data_rva), data_size)
                    break
        return found


def version_strings(blob):
    """{string table key: {name: value}} from a VS_VERSIONINFO resource."""

    def align(offset):
        return (offset + 3) & ~3

    def text_at(offset, end):
        stop = offset
        while stop + 1 < end and blob[stop:stop + 2] != b"\0\0":
            stop += 2
        return blob[offset:stop].decode("utf-16-le", "replace"), stop + 2

    def nodes(offset, end):
        while offset + 6 <= end:
            length, value_length, value_type = struct.unpack_from("<HHH", blob, offset)
            if length < 6:
                return
            node_end = min(offset + length, end)
            key, after_key = text_at(offset + 6, node_end)
            value_at = align(after_key)
            if value_length == 0:
                # Block nodes (StringFileInfo, a string table) carry no value.
                value, after_value = None, after_key
            elif value_type == 1:
                value, after_value = text_at(value_at, node_end)
            else:
                value, after_value = blob[value_at:value_at + value_length], value_at + value_length
            yield key, value, align(after_value), node_end
            offset = align(node_end)

    tables = {}
    for key, _, children, end in nodes(0, len(blob)):
        if key != "VS_VERSION_INFO":
            continue
        for info_key, _, info_children, info_end in nodes(children, end):
            if info_key != "StringFileInfo":
                continue
            for table_key, _, strings_at, table_end in nodes(info_children, info_end):
                tables[table_key.lower()] = {
                    name: value for name, value, _, _ in nodes(strings_at, table_end)}
    return tables


def icon_group_entries(blob):
    """(width, height, colours, icon id) per image of a GRPICONDIR."""
    count = struct.unpack_from("<H", blob, 4)[0]
    entries = []
    for i in range(count):
        width, height, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", blob, 6 + 14 * i)
        entries.append((width or 256, height or 256, colours or (1 << bits if bits < 16 else 0), icon_id))
    return entries



def checksum(data, at):
    """The PE checksum of `data` (its CheckSum field at `at` counted as 0):
    16-bit words summed with end-around carry, plus the file's length."""
    words = data[:at] + bytes(4) + data[at + 4:] + bytes(len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", words):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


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
    reach = max([image.headers_size, *(raw_offset + raw_size
                                       for _, _, raw_offset, raw_size in image.sections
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
    if image.pe32_plus != (built_for == X64):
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
