"""Runs the launcher once under Wine on a disc folder and reads back what it
did: the one routine that the end-to-end suite, the demo, the benchmark and
the evidence page share.

A run starts the launcher from a chosen current directory, watches for its
message boxes, reads what each says and dismisses it, waits until every
program it started has ended, and reads the event log (tooling/wine/events.py).
Every wait here has a limit; a run that outlives its limit is ended with its
whole process group, the programs it started included.
"""

from __future__ import annotations

import contextlib
import json
import os
import tempfile
import time
from pathlib import Path

from tooling import processes
from tooling import errors
from tooling.processes import locks
from tooling.disc import layout
from tooling.wine import events, file_trace, wedged
from tooling.wine import prefix as wp
from tooling.wine.display import Xvfb, xdotool
from tooling.wine.poses import MODEL_KEY, Pose

BOX_CAPTION = "Drivers & Utilities"
# The prefixes every caller shares: the suite, the demo, the benchmark and
# the evidence page each set the registry and SysWOW64 they need, so one
# prefix of each kind serves them all.
PREFIXES = layout.REPO / "build" / "wine"
# The prefixes every Stage's own are copied from, made once per machine (a
# copy takes seconds, a making tens of them): nothing runs in them but
# their check. None: each Stage makes its own.
TEMPLATES: Path | None = PREFIXES / "made"
# How long a box may show on the display before Windows hands over its text.
BOX_READ_MS = 5000
# The time limits only stop a run that hangs: a program starts in about 2 s
# even under qemu-user.
RUN_LIMIT_S = 180.0
READER_LIMIT_S = 180.0
# A preview that said its whole prediction yet ended with another exit code
# (seen once, 127, with two releases' Wine runs beside the Wine suite) is
# run again, this often at most: a second disagreement is the preview's.
PREVIEW_TRIES = 2
# A run that qemu-user wedged (tooling/wine/wedged.py) is run again, this often at
# most.
WEDGED_RERUNS = 2
# Wine's services and desktop: they start with a prefix's first program and
# keep its environment, but belong to no run.
_WINE_SERVICES = "c:\\windows\\"
# The marker each run's processes carry in their environment.
RUN_MARKER = "LAUNCHER_RUN"
# The launcher ends with 0 or 1; any other code with a line of Wine's loader
# (wp.LOADER_FAILURES) or server means the launcher never ran (a crash of ours is
# "wine: Unhandled ...", and stays the launcher's).
LAUNCHER_EXIT_CODES = (0, 1)


class No32BitWindows(errors.EnvironmentProblem, RuntimeError):
    """This machine runs no 32-bit Windows program; says why."""


def wine_failed_to_run(exit_code: int | None, wine_errors: str) -> bool:
    """Whether a launcher that ended with `exit_code` never ran because Wine
    failed to start it."""
    return exit_code not in (*LAUNCHER_EXIT_CODES, None) and (
        wp.loader_failed(wine_errors)
        or any(line.strip().startswith("wineserver:") for line in wine_errors.splitlines()))


def read_boxes(prefix: wp.Prefix, reader: Path) -> list[str]:
    """The text of each open message box of ours, which the reader also
    dismisses; its line breaks arrive as spaces."""
    text = prefix.output([str(reader), BOX_CAPTION], timeout=READER_LIMIT_S)
    return [" ".join(line.split()) for line in text.splitlines() if line.strip()]


def processes_marked(marker: str) -> list[str]:
    """Host processes whose environment carries `marker` and which are still
    alive, Wine's services left out."""
    needle = f"{RUN_MARKER}={marker}".encode() + b"\0"
    alive = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().decode(errors="replace")
        except OSError:
            continue
        # Under qemu-user the Windows program's name follows qemu's and
        # Wine's loaders on the command line.
        args = cmdline.lower().split("\0")
        if needle in environ and not any(arg.startswith(_WINE_SERVICES) for arg in args):
            alive.append(cmdline.replace("\0", " ").strip())
    return alive


def new_marker() -> str:
    return f"{os.getpid()}-{time.monotonic_ns()}"


def run_launcher(prefix: wp.Prefix, launcher: str, cwd: Path, log: Path, env: dict,
                 reader: Path, timeout_s: float = RUN_LIMIT_S,
                 programs_s: float = RUN_LIMIT_S, trace_files: bool = False) -> events.Run:
    """Runs `launcher` (a host path, or a Windows path such as D:\\Launcher.exe)
    to its end and waits for what it started. With `trace_files` Wine traces
    the run, and the launcher's holds of its listed files join the event log
    (tooling/wine/file_trace.py); the trace costs time, so only a run that shows
    them asks for it. A run that qemu-user wedged is ended and run again;
    the run returned says so (events.Run.reruns)."""
    reruns: list[str] = []
    while True:
        # The last run goes to its end or its time limit, whatever qemu does.
        run = _run_once(prefix, launcher, cwd, log, env, reader, timeout_s, programs_s,
                        trace_files, watch_wedged=len(reruns) < WEDGED_RERUNS)
        if isinstance(run, events.Run):
            run.reruns = reruns
            return run
        reruns.append(run)


def _run_once(prefix: wp.Prefix, launcher: str, cwd: Path, log: Path, env: dict,
              reader: Path, timeout_s: float, programs_s: float,
              trace_files: bool, watch_wedged: bool) -> events.Run | str:
    """One run of run_launcher, or how qemu-user wedged it."""
    log.parent.mkdir(parents=True, exist_ok=True)
    log.unlink(missing_ok=True)
    marker = new_marker()
    env = dict(env, STANDIN_LOG=wp.windows_path(log), **{RUN_MARKER: marker})
    if trace_files:
        env["WINEDEBUG"] = file_trace.WINEDEBUG
    clock = file_trace.TickClock.now()
    # A file, not a pipe: Wine's services would inherit a pipe and hold it.
    with tempfile.TemporaryFile() as wine_out:
        issued = events.host_now_ms()
        proc = prefix.start([launcher], cwd=cwd, env=env, stdout=wine_out,
                            stderr=processes.STDOUT)
        watch = wedged.Watch(proc.pid) if watch_wedged else None
        box_times, box_texts, ending = _watch(prefix, proc, reader, timeout_s, watch)
        ended = events.host_now_ms()
        wine_out.seek(0)
        output = wine_out.read().decode(errors="replace")
    trace, wine_errors = file_trace.split(output) if trace_files else ([], output)

    # The launcher never waits for what it starts; the log is complete only
    # once those programs have ended too.
    deadline = time.monotonic() + programs_s
    while (alive := processes_marked(marker)) and time.monotonic() < deadline:
        if watch and ending == _ENDED and (why := watch.check()):
            proc.end()
            ending = why
        time.sleep(0.05)
    if alive:
        raise TimeoutError(f"started programs still running after {programs_s:g} s: {alive}")
    if ending not in (_ENDED, _TIME_LIMIT):
        return ending

    killed = ending == _TIME_LIMIT
    if not killed and wine_failed_to_run(proc.returncode, wine_errors):
        raise wp.WineError(f"{launcher} did not start ({proc.returncode})", wine_errors)
    if not killed and watch and (why := watch.foreign_exit(proc.returncode, LAUNCHER_EXIT_CODES,
                                                            wine_errors)):
        return why
    text = log.read_text(encoding="utf-8") if log.exists() else ""
    text += file_trace.log_lines(*file_trace.holds(clock.parse(trace)))
    return events.make_run(None if killed else proc.returncode, issued, ended, text, box_times,
                           box_texts, wine_errors)


# How _watch saw a run end, unless it was wedged (tooling/wine/wedged.py says how).
_ENDED, _TIME_LIMIT = "ended", "time limit"


def _watch(prefix: wp.Prefix, proc: processes.Process, reader: Path, timeout_s: float,
           watch: wedged.Watch | None) -> tuple[list[float], list[str], str]:
    """Reads and dismisses the launcher's boxes until it ends: when each was
    seen, what each said, and how it ended (_ENDED, or ended by us, with its
    whole group, at _TIME_LIMIT or wedged as `watch` says why)."""
    seen: set[str] = set()
    box_times: list[float] = []
    box_texts: list[str] = []
    sighted = 0.0
    deadline = time.monotonic() + timeout_s
    try:
        while proc.poll() is None:
            if time.monotonic() > deadline:
                proc.end()
                return box_times, box_texts, _TIME_LIMIT
            if watch and (why := watch.check()):
                proc.end()
                return box_times, box_texts, why
            windows = xdotool(prefix.display, "search", "--onlyvisible", "--name",
                              f"^{BOX_CAPTION}$")
            if set(windows) - seen:
                sighted = sighted or events.host_now_ms()
                # X can show a box a moment before Windows lists it with
                # its text: the box stays up until it is read, or a while.
                texts = read_boxes(prefix, reader)
                if texts or events.host_now_ms() - sighted > BOX_READ_MS:
                    seen.update(windows)
                    box_times.append(sighted)
                    box_texts += texts
                    sighted = 0.0
            for window in set(windows) & seen:
                # Enter presses the box's only button, should the reader have missed it.
                xdotool(prefix.display, "key", "--window", window, "Return")
            time.sleep(0.1)
    except BaseException:
        proc.end()
        raise
    return box_times, box_texts, _ENDED


def reader_for(arch: str) -> Path:
    """The message box reader built for a prefix of `arch` ("win64"/"win32")."""
    return layout.build_dir(arch) / "wine" / "MessageBoxReader.exe"


class Stage:
    """An X display and the Wine prefixes below `root`: "win64" (64-bit with
    WOW64) and "win32" (32-bit only), each copied from TEMPLATES (or made)
    at first use. A context manager, so that no wineserver, Xvfb or hidden
    SysWOW64 outlives the caller, also
    after a killed earlier run; it holds `root` (ROOT/.lock) while it is
    entered, so that another Stage of the same prefixes waits."""

    def __init__(self, root: Path | None = None, say=print):
        # Read now: a test may point them elsewhere.
        self.root = PREFIXES if root is None else root
        self.templates = TEMPLATES
        self.say = say  # what befell a prefix as it was made or checked: one line each
        self.xvfb = Xvfb()
        self._prefixes: dict[str, wp.Prefix] = {}
        # Every prefix that may have a server up, ready or not: one is ended
        # on the way out from the moment its making or server starts.
        self._started: dict[str, wp.Prefix] = {}
        self._held: contextlib.ExitStack | None = None

    def __enter__(self) -> "Stage":
        # The prefixes are shared by every program of this tree (a release,
        # the demo, the suite): one Stage at a time uses them. The display is
        # this Stage's own: one that can't start says so without waiting.
        with contextlib.ExitStack() as held:
            self.xvfb.start()
            held.callback(self.xvfb.stop)
            held.enter_context(locks.held(self.root / ".lock", f"the Wine prefixes in {self.root}",
                                          self.say))
            self._held = held.pop_all()
        return self

    def __exit__(self, *exc) -> None:
        # A second Ctrl-C would leave a server or Xvfb running: it waits.
        with processes.signals_held():
            try:
                for prefix in self._started.values():
                    prefix.stop()
                    wp.SysWow64(prefix).restore()
            finally:
                if self._held:
                    self._held.close()  # the prefixes let go, then the display

    def prefix(self, arch: str) -> wp.Prefix:
        """The prefix of `arch`, made or checked at first use; a 32-bit-only
        one where this machine can't run 32-bit programs raises
        No32BitWindows with the reason, a Wine that fails wp.WineError."""
        if arch == "win32" and (problem := wp.wine32_problem()):
            raise No32BitWindows(f"no 32-bit Windows here: {problem}")
        if arch not in self._prefixes:
            prefix = wp.Prefix(self.root / arch, arch, self.xvfb.display)
            self._started[arch] = prefix
            # Whatever an earlier run left is gone first: a killed run's server
            # keeps its own display, and one still ending fails a new program.
            prefix.take()
            wp.SysWow64(prefix).restore()
            template = wp.Prefix(self.templates / arch, arch, self.xvfb.display) \
                if self.templates else None
            self._prefixes[arch] = prefix.ensure(say=self.say, template=template)
        else:
            # Its server may have ended while the other prefix was in use; one
            # started by a program would end again between two programs and
            # take Wine's services with it, which the next program's start
            # would then wait for.
            self._prefixes[arch].serve()
        return self._prefixes[arch]

    def posed(self, pose: Pose, bits: int, disc_folder: Path) -> wp.Prefix:
        """The prefix posing as `pose` for the launcher of `bits`, with the
        disc as CD drive D: and no MBModel."""
        # A 32-bit program needs a WOW64 prefix's SysWOW64, so the 32-bit
        # build sees a 32-bit Windows only in a 32-bit-only prefix.
        prefix = self.prefix("win32" if bits == 32 and not pose.syswow64 else "win64")
        prefix.set_version(pose.windows.wine_version)
        prefix.set_registry(pose.windows.registry(prefix), prefix.software_views(MODEL_KEY))
        if prefix.arch == "win64":
            wp.SysWow64(prefix).make("folder" if pose.syswow64 else "absent")
        prefix.map_drive("d", disc_folder, "cdrom")
        return prefix


def run_preview(prefix: wp.Prefix, bits: int, options: list[str], env: dict | None = None,
                cwd=None, program: str | None = None) -> processes.Result:
    """LauncherPreview.exe of `bits` (or `program`, a Windows path) run with
    `options`, to its end: what it printed and its exit code."""
    return processes.run([prefix.loader, program or str(layout.preview(bits)), *options], cwd=cwd,
                         env=prefix.env(env), timeout=READER_LIMIT_S, check=False)


def preview(prefix: wp.Prefix, bits: int, folder: str = "D:\\", env: dict | None = None,
            cwd=None) -> dict:
    """What LauncherPreview.exe of `bits` predicts for the disc in `folder`
    (a Windows path), as its JSON facts, with the environment and current
    directory the launcher will have. Its exit code must be its first
    branch's."""
    for attempt in range(1, PREVIEW_TRIES + 1):
        result = run_preview(prefix, bits, ["--json", "--folder", folder], env, cwd)
        try:
            facts = json.loads(result.stdout)
        except json.JSONDecodeError as error:
            raise RuntimeError(f"LauncherPreview.exe exited {result.returncode} and said no "
                               f"JSON: {result.output.strip()[:500]!r}") from error
        if result.returncode == facts.get("exit_code"):
            return facts
        tail = " | ".join(result.stderr.strip().splitlines()[-5:])
        mismatch = (f"LauncherPreview.exe exited {result.returncode}, its prediction says exit "
                    f"code {facts.get('exit_code')}"
                    + (f"; Wine's last words: {tail}" if tail else ""))
        if attempt < PREVIEW_TRIES:
            print(f"{mismatch}; run again", flush=True)
    raise RuntimeError(mismatch)


def read_model(prefix: wp.Prefix, bits: int) -> str | None:
    """MBModel as the launcher of `bits` reads it; None when there is none."""
    key = prefix.software_view(MODEL_KEY, bits)
    for line in prefix.output(["reg", "query", key, "/v", "MBModel"]).splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == "MBModel":
            return parts[2] if len(parts) == 3 else ""
    return None
