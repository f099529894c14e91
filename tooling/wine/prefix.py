"""A Wine prefix for the launcher's end-to-end tests, demo, benchmark and
evidence page: 64-bit with WOW64, or 32-bit only; its registry and drives,
and running Windows programs in it.

    from tooling.wine import prefix as wp
    from tooling.wine.display import Xvfb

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
    .ensure(say=print, template=None)  create or reuse (as a copy of `template`,
                                   a Prefix, where given); a prefix that can't start
                                   32-bit programs where the machine can is made
                                   again once, said in one line; keeps a
                                   wineserver up until stop(), or for
                                   SERVER_LINGER_S after its last program when
                                   the caller was killed
    .take(limit_s)                 ends what an earlier use left of it and waits until
                                   that is gone; call before its first program
    .runs_32bit(say=print)         why 32-bit programs don't start in it, or None
    .processes() -> list[str]      command lines of its host processes
    .set_version(version)          Wine's Windows version ("win10", "win7", ...)
    .set_registry(values, delete_keys=())  one import for many changes
    .software_views(key)           a HKLM\\SOFTWARE key in each registry view
    .software_view(key, bits)      the one a program of `bits` (32 or 64) reads
    .map_drive(letter, folder, kind)  a drive letter for a host folder ("cdrom", ...)
    .start(argv, cwd=None, env=None, **io) -> processes.Process
    .output(argv, timeout) -> str  what a Windows program printed
    .stop()                        wineserver -k: ends every process of the prefix
  WineError                       Wine failed, not the program in it (its server,
                                  its services, its own reg or winecfg): "Wine: ..."
                                  with Wine's last words. Stalled, a kind of it: a
                                  command whose prefix all but rested for STALL_S.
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
2 s to start, so the time limits here are generous, and now and then one
deadlocks as it starts: making a prefix, and a server's first program
(which starts the services), are watched for that and begun again. On any
machine Wine's loader now and then fails to start one of Wine's own
programs (reg, winecfg): that is begun once more, said in one line.
"""

from __future__ import annotations

import contextlib
import functools
import os
import shutil
import signal
import tempfile
import time
from pathlib import Path
from typing import Callable, Iterator, NamedTuple, Sequence

from tooling import processes
from tooling import errors
from tooling.processes import locks

REG_SZ = "REG_SZ"
REG_EXPAND_SZ = "REG_EXPAND_SZ"
REG_MULTI_SZ = "REG_MULTI_SZ"
REG_DWORD = "REG_DWORD"

# Mono and Gecko would otherwise be offered in a dialog on first use, and the
# menu builder would write desktop entries into the host's home. A crashed
# program would start winedbg, which under qemu-user never ends and keeps
# the prefix's server up: without it a crash just ends the program. The HID
# and USB bus drivers never answer their service's start under qemu-user,
# which then waits 10 s for each whenever the services start (making a
# prefix, a server's first program); nothing here uses them.
DLL_OVERRIDES = ("mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d;"
                 "winebus.sys,wineusb.sys=d")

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
# Under qemu-user a 32-bit Wine process now and then deadlocks as it
# starts, and whoever started it waits for it forever: then the prefix's
# processes use next to no processor time (the desktop's and the services'
# timers a little). A healthy making or first program under emulation uses
# seconds of it in any such stretch, even on a busy machine.
STALL_S = 30
STALL_LEAST_S = 1.0
# How often a watched command's prefix is looked at.
WATCH_POLL_S = 1.0
# A stalled making is begun again, at most this many times in all.
MAKE_TRIES = 3
# An earlier use of the prefix (another run's server and the services it
# is ending) gets this long to be gone once told to end.
TAKE_LIMIT_S = 120
BINFMT_QEMU = Path("/proc/sys/fs/binfmt_misc/qemu-i386")
# What Wine's loader says when it could not start a program at all. Now and
# then (seen once in about a thousand of our reg imports, right after a
# launcher run) it fails to open one of Wine's own programs and hands it to
# start.exe, which fails as well ("ShellExecuteEx failed: Internal error");
# begun again, the program runs.
LOADER_FAILURES = ("wine: could not", "wine: cannot", "wine: failed",
                   "Application could not be started")
START_TRIES = 2
# The answer of the 32-bit program that proves a prefix runs them.
_ALIVE = "wine32-alive"

_LOADERS = {"win64": "wine64", "win32": "wine"}


def _ancestors() -> set[int]:
    """This process and those it descends from."""
    found, pid = set(), os.getpid()
    while pid > 0 and pid not in found:
        found.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rpartition(")")[2].split()[1])
        except OSError:
            break
    return found


class WineError(errors.EnvironmentProblem, RuntimeError):
    """Wine failed, not the program run in it: its server, its services or
    the prefix. Says so first, then Wine's last words."""

    def __init__(self, what: str, last_words: str = ""):
        tail = " | ".join(last_words.strip().splitlines()[-5:])
        super().__init__(f"Wine: {what}" + (f"; its last words: {tail}" if tail else ""))


class Stalled(WineError):
    """Every process of the prefix rested for STALL_S while a command ran."""


def wait_progressing(proc, used: Callable[[], float], limit_s: float, stall_s: float,
                     least_s: float, clock: Callable[[], float] = time.monotonic,
                     sleep: Callable[[float], None] = time.sleep) -> int | None:
    """Waits for `proc` (poll() -> exit code or None) to end and returns its
    exit code; None when its processes (`used`: the processor time they
    used so far, in seconds) used less than `least_s` in a stretch of
    `stall_s`. Past `limit_s` raises TimeoutError."""
    start = stretch_start = clock()
    stretch_used = used()
    while (code := proc.poll()) is None:
        now = clock()
        if now - start > limit_s:
            raise TimeoutError(f"did not end within {limit_s:g} s")
        if now - stretch_start >= stall_s:
            current = used()
            if current - stretch_used < least_s:
                return None
            stretch_start, stretch_used = now, current
        sleep(WATCH_POLL_S)
    return code


def loader_failed(output: str) -> bool:
    """Whether Wine's output says its loader could not start the program."""
    return any(line.strip().startswith(LOADER_FAILURES) for line in output.splitlines())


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
        processes.run([str(loader), "--version"], timeout=limit_s)
    except processes.CommandTimedOut:
        return (f"Wine's 32-bit loader did not answer within {limit_s:g} s "
                "(a stalled qemu-user?)")
    except processes.CommandFailed:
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


# The program files of a prefix, nine tenths of its size: Wine writes them
# only as it updates a prefix for another Wine, so a copy shares them with
# the made prefix (hard links). The registry and everything else is copied.
SHARED_SUFFIXES = frozenset({".dll", ".exe", ".sys", ".drv", ".nls", ".ocx", ".cpl", ".acm",
                             ".vxd", ".msstyles", ".tlb", ".ax", ".ds"})


def _copy_or_link(source: str, target: str) -> None:
    if Path(source).suffix.lower() in SHARED_SUFFIXES:
        with contextlib.suppress(OSError):  # another file system: a copy
            os.link(source, target)
            return
    shutil.copy2(source, target)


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

    def ensure(self, say=print, template: "Prefix | None" = None) -> "Prefix":
        """Creates the prefix if it is missing (as a copy of `template`,
        itself made or checked first, where given), makes it again once if it
        can't start 32-bit programs where this machine can, and starts a
        wineserver that stays up between programs (each program then starts
        faster)."""
        if not self.made():
            if template:
                template.copy_to(self.path, say)
            else:
                self._make(say)
        self.serve()
        if wine32_problem() is None and (problem := self.runs_32bit(say)):
            say(f"Wine prefix {self.path}: {problem}; it was made before 32-bit programs "
                "ran on this machine, so it is made again.")
            self.stop()
            shutil.rmtree(self.path)
            self._make(say)
            self.serve()
            if problem := self.runs_32bit(say):
                raise WineError(f"prefix {self.path}, made again: {problem}. "
                                "Wine can't start 32-bit programs here; see "
                                "scripts/install-deps.sh")
        return self

    def made(self) -> bool:
        return (self.path / "system.reg").exists()

    @contextlib.contextmanager
    def _as_template(self, say) -> Iterator[None]:
        """Holds this prefix, made or checked and its server ended, for
        copying. One copier at a time uses it; nothing else ever runs a
        program in it."""
        with locks.held(self.path.parent / f".{self.path.name}.lock",
                        f"the Wine prefix {self.path}", say):
            self.take()
            try:
                self.ensure(say)
            finally:
                self.stop()
            yield

    def make_template(self, say=print) -> None:
        """Makes or checks this prefix for copy_to ahead of its first copy."""
        with self._as_template(say):
            pass

    def copy_to(self, path: Path, say=print) -> None:
        """Copies this prefix, made or checked first, to `path`: a copy takes
        seconds where a making takes tens of them (minutes under qemu-user),
        so that every user of its own prefixes (each worker of a suite, a
        release in a folder of its own) starts from one making."""
        with self._as_template(say):
            # A copy cut short never passes for a made prefix.
            partial = path.with_name(f".{path.name}.copying")
            shutil.rmtree(partial, ignore_errors=True)
            shutil.rmtree(path, ignore_errors=True)
            shutil.copytree(self.path, partial, symlinks=True, copy_function=_copy_or_link)
            partial.rename(path)

    def take(self, limit_s: float = TAKE_LIMIT_S) -> None:
        """Ends what an earlier use left of the prefix (a killed run's server,
        whose programs would keep its display; services still ending) and
        waits until it is gone, so that nothing of it meets the next program.
        Raises WineError when it is still there after `limit_s`."""
        if not self.path.exists():
            return
        processes.run([self.wineserver, "-k"], env=self.env(), timeout=limit_s, check=False)
        try:
            processes.run([self.wineserver, "-w"], env=self.env(), timeout=limit_s, check=False)
        except processes.CommandTimedOut:
            raise WineError(f"prefix {self.path} still in use {limit_s:g} s after its "
                            "server was told to end", "\n".join(self.processes())) from None
        self.end_strays()

    def end_strays(self) -> None:
        """Ends what is left of the prefix once its server is gone: under
        qemu-user a hung Wine process (seen: a services.exe) outlives
        `wineserver -k`, and would outlive the run."""
        ours = _ancestors()  # a caller run with this WINEPREFIX set is no stray
        for pid, _ in self._processes():
            if pid not in ours:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)

    def processes(self) -> list[str]:
        """Command lines of the host processes of this prefix."""
        return [" ".join(args) for _, args in self._processes()]

    def _processes(self) -> list[tuple[int, list[str]]]:
        needle = f"WINEPREFIX={self.path}".encode() + b"\0"
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if needle not in f.read():
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    found.append((int(pid), f.read().decode(errors="replace").split("\0")[:-1]))
            except OSError:
                continue
        return found

    def processor_s(self) -> float:
        """Processor time the prefix's processes have used, in seconds."""
        ticks = 0
        for pid, _ in self._processes():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rpartition(")")[2].split()
            except OSError:
                continue
            ticks += int(fields[11]) + int(fields[12])  # utime, stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def _watched(self, argv: Sequence[str], limit_s: float) -> processes.Result:
        """Runs a Wine program to its end; one whose prefix stalls is ended
        and raises Stalled, one past `limit_s` CommandTimedOut."""
        with tempfile.TemporaryFile() as out:
            proc = processes.start([self.loader, *argv], env=self.env(), stdout=out,
                                   stderr=processes.STDOUT)
            timed_out = False
            try:
                code = wait_progressing(proc, self.processor_s, limit_s, STALL_S,
                                        STALL_LEAST_S)
            except TimeoutError:
                code, timed_out = None, True
            finally:
                if proc.poll() is None:
                    proc.end()
            out.seek(0)
            output = out.read().decode(errors="replace")
        if timed_out:
            raise processes.CommandTimedOut(proc.argv, limit_s, output)
        if code is None:
            raise Stalled(f"{' '.join(argv)} in {self.path} stalled: its processes used "
                          f"less than {STALL_LEAST_S:g} s of processor time in {STALL_S} s",
                          output)
        return processes.Result(proc.argv, code, output, "")

    def serve(self) -> None:
        # Started before any program, so that the services the first one
        # starts stay up for the next.
        started = processes.run([self.wineserver, f"-p{SERVER_LINGER_S}"], env=self.env(),
                                timeout=COMMAND_LIMIT_S, check=False)
        # 2: a server for this prefix is already running, which serves as well.
        if started.returncode not in (0, 2):
            raise WineError(f"its server for {self.path} did not start ({started.returncode})",
                            started.output)

    def runs_32bit(self, say=print) -> str | None:
        """Why 32-bit programs don't start in this prefix, or None. The
        first program of a server starts the prefix's services too: one that
        stalls as it starts is ended and the check made once more."""
        folder = self.windows_dir / ("syswow64" if self.arch == "win64" else "system32")
        if not (folder / "kernel32.dll").is_file():
            return f"its {folder.name} holds no 32-bit kernel32.dll"
        cmd = f"C:\\windows\\{folder.name}\\cmd.exe"
        try:
            try:
                result = self._watched([cmd, "/c", "echo", _ALIVE], COMMAND_LIMIT_S)
            except Stalled as stalled:
                say(f"Wine prefix {self.path}: {stalled}; its server is started again.")
                self.stop()
                self.serve()
                result = self._watched([cmd, "/c", "echo", _ALIVE], COMMAND_LIMIT_S)
        except processes.CommandTimedOut:
            return f"its 32-bit cmd.exe did not answer within {COMMAND_LIMIT_S} s"
        except Stalled as stalled:
            return f"its 32-bit cmd.exe stalled twice ({stalled})"
        if result.returncode != 0 or _ALIVE not in result.output:
            tail = " | ".join(result.output.strip().splitlines()[-3:])
            return f"its 32-bit cmd.exe did not run (exit code {result.returncode}: {tail})"
        return None

    def _make(self, say=print) -> None:
        self.path.parent.mkdir(parents=True, exist_ok=True)
        for attempt in range(1, MAKE_TRIES + 1):
            try:
                made = self._watched(["wineboot", "-i"], MAKE_LIMIT_S)
                break
            except Stalled as stalled:
                self.stop()
                shutil.rmtree(self.path, ignore_errors=True)
                if attempt == MAKE_TRIES:
                    raise
                say(f"Wine prefix {self.path}: making it stalled ({stalled}); begun again.")
        if made.returncode != 0:
            raise WineError(f"making prefix {self.path} failed ({made.returncode})", made.output)
        # A crash is then reported on stderr instead of in a dialog
        # that would hold the program open.
        self.set_registry([RegValue(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog", REG_DWORD, 0)])
        # The set-up's services and server linger; a persistent server can
        # only start once they are gone. Under qemu-user one of them now and
        # then stays for minutes: past a short wait it is ended.
        try:
            processes.run([self.wineserver, "-w"], env=self.env(), timeout=SETTLE_LIMIT_S,
                          check=False)
        except processes.CommandTimedOut:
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
              **io) -> processes.Process:
        return processes.start([self.loader, *argv], cwd=cwd, env=self.env(env), **io)

    def output(self, argv: Sequence[str], timeout: float = COMMAND_LIMIT_S, cwd=None,
               env: dict | None = None, check: bool = False) -> str:
        """What a Windows program printed, its standard error left out."""
        return processes.run([self.loader, *argv], cwd=cwd, env=self.env(env), timeout=timeout,
                             check=check).stdout

    def stop(self) -> None:
        if not self.path.exists():
            return
        processes.run([self.wineserver, "-k"], env=self.env(), timeout=COMMAND_LIMIT_S,
                      check=False)
        processes.run([self.wineserver, "-w"], env=self.env(), timeout=MAKE_LIMIT_S, check=False)
        self.end_strays()

    def _check(self, argv: Sequence[str], timeout: float = COMMAND_LIMIT_S,
               say=print) -> None:
        """Runs one of Wine's own programs (reg, winecfg): a failure is Wine's.
        One that Wine's loader failed to start, or that failed without a
        word, is begun once more, said in one line: under a full machine
        `reg import` now and then exits 1 having said nothing, and does
        its work when begun again."""
        for attempt in range(1, START_TRIES + 1):
            try:
                processes.run([self.loader, *argv], env=self.env(), timeout=timeout)
                return
            except processes.CommandFailed as error:
                code = "no end in time" if error.returncode is None else error.returncode
                failure = WineError(f"{' '.join(argv)} in {self.path} failed ({code})",
                                    error.output)
                if (attempt == START_TRIES or error.returncode is None
                        or not (loader_failed(error.output) or not error.output.strip())):
                    raise failure from error
                say(f"{failure}; begun again.")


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
