"""A Wine prefix for the launcher's end-to-end tests, demo, benchmark and
evidence page: 64-bit with WOW64, or 32-bit only; its registry and drives,
and running Windows programs in it.

    from wine import prefix as wp
    from wine.display import Xvfb

    with Xvfb() as x:
        wine = wp.Prefix("build/wine/win64", display=x.display)
        wine.ensure()                           # creates it once, then reuses it
        wine.set_version("win10")
        wine.set_registry([
            wp.RegValue(r"HKLM\\SOFTWARE\\VORTANEX", "MBModel", wp.REG_SZ, "K7"),
            wp.RegValue(r"HKLM\\SOFTWARE\\VORTANEX", "Old", wp.REG_SZ, None),  # deletes
        ])
        wine.map_drive("d", "/path/disc", "cdrom")
        code = wine.start(["D:\\Launcher.exe"], cwd="/path").wait()
        wine.stop()                             # no wineserver outlives the caller

API:
  windows_path(path) -> str       a host path as Wine sees it through drive Z:
  RegValue(key, name, type, data) one registry change; data None deletes the value.
                                  key: "HKLM\\..." / "HKCU\\..." or the full root name.
                                  data: str (REG_SZ, REG_EXPAND_SZ), int (REG_DWORD),
                                  list of str (REG_MULTI_SZ)
  Prefix(path, arch="win64", display=None)
    .path, .drive_c, .windows_dir host paths; .arch "win64" or "win32"
    .env(extra=None)               environment for a Wine process in this prefix;
                                   every program gets the prefix's display
    .ensure(say=print)             create or reuse; a prefix that can't start
                                   32-bit programs where the machine can is made
                                   again once, said in one line; keeps a
                                   wineserver up until stop(), or for
                                   SERVER_LINGER_S after its last program when
                                   the caller was killed
    .runs_32bit() -> str | None    why 32-bit programs don't start in it, or None
    .set_version(version)          Wine's Windows version ("win10", "win7", ...)
    .set_registry(values, delete_keys=())  one import for many changes
    .software_views(key)           a HKLM\\SOFTWARE key in each registry view
    .software_view(key, bits)      the one a program of `bits` (32 or 64) reads
    .map_drive(letter, folder, kind)  a drive letter for a host folder ("cdrom", ...)
    .start(argv, cwd=None, env=None, **io) -> commands.Process
    .output(argv, timeout) -> str  what a Windows program printed
    .stop()                        wineserver -k: ends every process of the prefix
  wine32_problem() -> str | None  why this machine can't run 32-bit Windows
                                  programs at all (one sentence), or None
  SysWow64(prefix)                the prefix's SysWOW64 as a folder, absent or a file
    .make(state)                   "folder", "absent" or "file"
    .made(state)                   the same as a context manager that restores it
    .restore()                     as the prefix was made, also after an interrupted run

argv[0] may be a host path of a .exe, a Windows path, or a Wine built-in
program ("reg", "winecfg"). Exit codes of Windows programs arrive modulo 256.
A WOW64 prefix needs its SysWOW64 folder for every 32-bit program: there
only the 64-bit launcher can be shown a system without one.

Wine's 32-bit loader is a 32-bit Linux program. Where the kernel refuses
those, qemu-user runs it (scripts/install-deps.sh), and only with Wine's
preloader: a prefix made without it gets an empty syswow64, and no 32-bit
program ever starts in it. Under emulation every 32-bit program takes about
2 s to start, so the time limits here are generous.
"""

from __future__ import annotations

import contextlib
import functools
import os
import shutil
import tempfile
from pathlib import Path
from typing import NamedTuple, Sequence

import commands

REG_SZ = "REG_SZ"
REG_EXPAND_SZ = "REG_EXPAND_SZ"
REG_MULTI_SZ = "REG_MULTI_SZ"
REG_DWORD = "REG_DWORD"

# Mono and Gecko would otherwise be offered in a dialog on first use, and the
# menu builder would write desktop entries into the host's home. A crashed
# program would start winedbg, which under qemu-user never ends and keeps
# the prefix's server up: without it a crash just ends the program.
DLL_OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

_ROOTS = {
    "HKLM": "HKEY_LOCAL_MACHINE",
    "HKCU": "HKEY_CURRENT_USER",
    "HKCR": "HKEY_CLASSES_ROOT",
    "HKU": "HKEY_USERS",
}


# A server left by a killed run ends this long after its last program.
SERVER_LINGER_S = 60
# Making a prefix starts Wine's services, 32-bit ones included: about 35 s
# here under qemu-user. The limit leaves room for a slow machine; nothing
# waits for it unless something hangs.
MAKE_LIMIT_S = 900
# `wine --version` answers in a second, under qemu-user in a few.
LOADER_LIMIT_S = 120
# How long the services of a new prefix may take to end by themselves;
# they do in a few seconds.
SETTLE_LIMIT_S = 60
# A Wine command of ours (reg, winecfg, a 32-bit cmd.exe): a few seconds,
# under qemu-user with a cold server up to a minute.
COMMAND_LIMIT_S = 300
BINFMT_QEMU = Path("/proc/sys/fs/binfmt_misc/qemu-i386")
# The answer of the 32-bit program that proves a prefix runs them.
_ALIVE = "wine32-alive"

_LOADERS = {"win64": "wine64", "win32": "wine"}


def _find_wine_program(name: str) -> str:
    for candidate in (f"/usr/lib/wine/{name}", shutil.which(name)):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError(f"{name} not found (Debian packages wine64 and wine32:i386)")


@functools.cache
def wine32_problem(loader: Path = Path("/usr/lib/wine/wine"),
                   limit_s: float = LOADER_LIMIT_S) -> str | None:
    """Why this machine can't run 32-bit Windows programs, or None when it can."""
    if not os.access(loader, os.X_OK):
        return "Wine's 32-bit half is not installed (Debian package wine32:i386)"
    qemu = BINFMT_QEMU.exists() and BINFMT_QEMU.read_text().startswith("enabled")
    try:
        commands.run([str(loader), "--version"], timeout=limit_s)
    except commands.CommandTimedOut:
        return (f"Wine's 32-bit loader did not answer within {limit_s:g} s "
                "(a stalled qemu-user?)")
    except commands.CommandFailed:
        instead = ("its binfmt_misc entry for qemu-user is disabled" if BINFMT_QEMU.exists() else
                   "no qemu-user runs them in its place (scripts/install-deps.sh registers it)")
        return ("this kernel refuses 32-bit Linux programs, Wine's 32-bit loader among them, "
                f"and {instead}")
    if qemu and not (loader.parent / "wine-preloader").exists():
        return ("32-bit Linux programs run through qemu-user here, where Wine's 32-bit loader "
                "fails without its preloader (Debian package wine32-preloader:i386)")
    return None


def windows_path(path: str | os.PathLike) -> str:
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class RegValue(NamedTuple):
    key: str
    name: str
    type: str
    data: object  # None deletes the value


def _full_key(key: str) -> str:
    root, _, rest = key.partition("\\")
    root = _ROOTS.get(root.upper(), root.upper())
    return f"{root}\\{rest}" if rest else root


def _quote(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _hex_utf16(text: str) -> str:
    return ",".join(f"{b:02x}" for b in text.encode("utf-16-le"))


def _reg_data(value: RegValue) -> str:
    if value.data is None:
        return "-"
    if value.type == REG_SZ:
        return _quote(str(value.data))
    if value.type == REG_DWORD:
        return f"dword:{int(value.data) & 0xFFFFFFFF:08x}"
    if value.type == REG_EXPAND_SZ:
        return "hex(2):" + _hex_utf16(str(value.data) + "\0")
    if value.type == REG_MULTI_SZ:
        return "hex(7):" + _hex_utf16("".join(s + "\0" for s in value.data) + "\0")
    raise ValueError(f"unsupported registry type {value.type}")


def reg_file_text(values: Sequence[RegValue], delete_keys: Sequence[str] = ()) -> str:
    """The .reg file that applies `values` after deleting `delete_keys`."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for key in delete_keys:
        lines += [f"[-{_full_key(key)}]", ""]
    by_key: dict[str, list[RegValue]] = {}
    for value in values:
        by_key.setdefault(_full_key(value.key), []).append(value)
    for key, key_values in by_key.items():
        lines.append(f"[{key}]")
        lines += [f"{_quote(v.name)}={_reg_data(v)}" for v in key_values]
        lines.append("")
    return "\r\n".join(lines) + "\r\n"


class Prefix:
    def __init__(self, path: str | os.PathLike, arch: str = "win64", display: str | None = None):
        self.path = Path(path).resolve()
        self.arch = arch
        self.display = display
        self.loader = _find_wine_program(_LOADERS[arch])
        self.wineserver = _find_wine_program("wineserver")

    @property
    def drive_c(self) -> Path:
        return self.path / "drive_c"

    @property
    def windows_dir(self) -> Path:
        return self.drive_c / "windows"

    def env(self, extra: dict | None = None) -> dict:
        env = dict(os.environ)
        env.update(WINEPREFIX=str(self.path), WINEARCH=self.arch,
                   WINEDLLOVERRIDES=DLL_OVERRIDES, WINEDEBUG=env.get("WINEDEBUG", "-all"))
        # The first program fixes the display of the prefix's desktop; one
        # started without it would break the windows of every later one.
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra or {})
        return env

    def ensure(self, say=print) -> "Prefix":
        """Creates the prefix if it is missing, makes it again once if it
        can't start 32-bit programs where this machine can, and starts a
        wineserver that stays up between programs (each program then starts
        faster)."""
        if not (self.path / "system.reg").exists():
            self._make()
        self.serve()
        if wine32_problem() is None and (problem := self.runs_32bit()):
            say(f"Wine prefix {self.path}: {problem}; it was made before 32-bit programs "
                "ran on this machine, so it is made again.")
            self.stop()
            shutil.rmtree(self.path)
            self._make()
            self.serve()
            if problem := self.runs_32bit():
                raise RuntimeError(f"Wine prefix {self.path}, made again: {problem}. "
                                   "Wine can't start 32-bit programs here; see "
                                   "scripts/install-deps.sh")
        return self

    def serve(self) -> None:
        # Started before any program, so that the services the first one
        # starts stay up for the next.
        started = commands.run([self.wineserver, f"-p{SERVER_LINGER_S}"], env=self.env(),
                               timeout=COMMAND_LIMIT_S, check=False)
        # 2: a server for this prefix is already running, which serves as well.
        if started.returncode not in (0, 2):
            raise commands.CommandFailed(started.argv, started.returncode, started.output)

    def runs_32bit(self) -> str | None:
        """Why 32-bit programs don't start in this prefix, or None."""
        folder = self.windows_dir / ("syswow64" if self.arch == "win64" else "system32")
        if not (folder / "kernel32.dll").is_file():
            return f"its {folder.name} holds no 32-bit kernel32.dll"
        cmd = f"C:\\windows\\{folder.name}\\cmd.exe"
        try:
            result = commands.run([self.loader, cmd, "/c", "echo", _ALIVE], env=self.env(),
                                  timeout=COMMAND_LIMIT_S, check=False)
        except commands.CommandTimedOut:
            return f"its 32-bit cmd.exe did not answer within {COMMAND_LIMIT_S} s"
        if result.returncode != 0 or _ALIVE not in result.output:
            tail = " | ".join(result.output.strip().splitlines()[-3:])
            return f"its 32-bit cmd.exe did not run (exit code {result.returncode}: {tail})"
        return None

    def _make(self) -> None:
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self._check(["wineboot", "-i"], timeout=MAKE_LIMIT_S)
        # A crash is then reported on stderr instead of in a dialog
        # that would hold the program open.
        self.set_registry([RegValue(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", REG_DWORD, 0)])
        # The set-up's services and server linger; a persistent server can
        # only start once they are gone. Under qemu-user one of them now and
        # then stays for minutes: past a short wait it is ended.
        try:
            commands.run([self.wineserver, "-w"], env=self.env(), timeout=SETTLE_LIMIT_S,
                         check=False)
        except commands.CommandTimedOut:
            self.stop()

    def set_version(self, version: str) -> None:
        self._check(["winecfg", "-v", version])

    def set_registry(self, values: Sequence[RegValue], delete_keys: Sequence[str] = ()) -> None:
        with tempfile.TemporaryDirectory(prefix="wine-reg-") as tmp:
            reg = Path(tmp) / "changes.reg"
            reg.write_bytes(b"\xff\xfe" + reg_file_text(values, delete_keys).encode("utf-16-le"))
            self._check(["reg", "import", windows_path(reg)])

    def software_views(self, key: str) -> list[str]:
        """`key` below HKLM\\SOFTWARE as each registry view holds it: a 32-bit
        program on 64-bit Windows reads Wow6432Node."""
        if self.arch == "win32":
            return [key]
        head, rest = key[:len("HKLM\\SOFTWARE\\")], key[len("HKLM\\SOFTWARE\\"):]
        assert head.upper() == "HKLM\\SOFTWARE\\", key
        return [key, head + "Wow6432Node\\" + rest]

    def software_view(self, key: str, bits: int) -> str:
        """`key` below HKLM\\SOFTWARE where a program of `bits` reads it."""
        views = self.software_views(key)
        return views[-1] if bits == 32 else views[0]

    def map_drive(self, letter: str, folder: str | os.PathLike, kind: str = "cdrom") -> None:
        """Drive `letter` shows `folder`; Windows sees it as a `kind` drive."""
        link = self.path / "dosdevices" / f"{letter.lower()}:"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(Path(folder).resolve())
        self.set_registry([RegValue(r"HKLM\Software\Wine\Drives", f"{letter.lower()}:", REG_SZ, kind)])

    def start(self, argv: Sequence[str], cwd=None, env: dict | None = None,
              **io) -> commands.Process:
        return commands.start([self.loader, *argv], cwd=cwd, env=self.env(env), **io)

    def output(self, argv: Sequence[str], timeout: float = COMMAND_LIMIT_S, cwd=None,
               env: dict | None = None, check: bool = False) -> str:
        """What a Windows program printed, its standard error left out."""
        return commands.run([self.loader, *argv], cwd=cwd, env=self.env(env), timeout=timeout,
                            check=check).stdout

    def stop(self) -> None:
        if not self.path.exists():
            return
        commands.run([self.wineserver, "-k"], env=self.env(), timeout=COMMAND_LIMIT_S,
                     check=False)
        commands.run([self.wineserver, "-w"], env=self.env(), timeout=MAKE_LIMIT_S, check=False)

    def _check(self, argv: Sequence[str], timeout: float = COMMAND_LIMIT_S) -> None:
        commands.run([self.loader, *argv], env=self.env(), timeout=timeout)


class SysWow64:
    """Makes a prefix's SysWOW64 a folder, absent or a file. Wine takes
    %systemroot% from the prefix, not from the environment, so the folder
    itself has to change. A 32-bit-only prefix has none of its own."""

    def __init__(self, prefix: Prefix):
        self.folder = prefix.windows_dir / "syswow64"
        self.away = prefix.windows_dir / "syswow64.away"
        self.native = prefix.arch == "win64"

    def restore(self) -> None:
        if self.folder.is_file():
            self.folder.unlink()
        elif self.folder.is_dir() and not self.native:
            self.folder.rmdir()
        if self.away.exists() and not self.folder.exists():
            self.away.rename(self.folder)

    def make(self, state: str) -> None:
        self.restore()
        if state == "folder":
            self.folder.mkdir(exist_ok=True)
            return
        if self.folder.exists():
            self.folder.rename(self.away)
        if state == "file":
            self.folder.write_bytes(b"")

    @contextlib.contextmanager
    def made(self, state: str):
        self.make(state)
        try:
            yield
        finally:
            self.restore()
