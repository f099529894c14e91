"""A run of stages, as `python3 -m tooling test` runs the tests: some side by
side, one beside them all at the lowest priority, each stage's time in a
table at the end, and nothing the run started left behind.

    plan = stages.Plan(
        steps=(stages.Together((stages.Stage("host", ("cmake", "--workflow", "--preset", "host"),
                                             1800),
                                stages.Stage("fuzz", ("scripts/fuzz.sh", "5"), 900))),
               stages.Stage("release", ("scripts/release.sh",), 1800, needs=("host",))),
        setup=(stages.Stage("configure host", ("cmake", "--preset", "host"), 600),),
        beside=stages.Beside(stages.Stage("tidy (beside them)", ("scripts/tidy.sh",), 3600),
                             heading="tidy (beside the stages)", log="build/tidy.log"))
    plan.faults()        # a stage before or beside one it needs, two of one name, ...
    status = stages.run(plan, root=REPO, cores=stages.cores())

On SIDE_BY_SIDE_CORES or more, the stages of a Together start at once, each
in a session of its own with its output in ROOT/build/stages/NAME.log, shown
whole as it ends; once all have ended the run goes on, or stops if any
failed. On fewer they run one after another, their output as it comes, and
the first failure stops the run. A lone stage always runs alone.

The setup commands run first, their standard output dropped; then the
beside stage starts, in a session (and so a scheduling group) of its own at
the lowest priority, to take only the processor time the stages leave. It
is waited for after the last step, and its log shown then.

Every command runs with a time limit (a stage's `limit_s`); one that hits
it fails, its process group ended. On any way out (the end, a failure,
Ctrl-C, SIGTERM) every stage's process group ends, then every Wine server
of the prefixes under ROOT/build/wine (wineserver -k, then whatever names
the prefix in its environment), then whatever else the run's commands
started and left running, found by RUN in its environment however it was
started; the table comes last. The run's status is the failed stage's exit status, 130
after Ctrl-C or SIGTERM, else 0.
"""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import sys
import time
import uuid
from dataclasses import dataclass, field
from pathlib import Path
from typing import IO, Iterable, Union

from tooling import errors, processes

# Below this many cores the stages run one after another: the Wine suite's
# rows time the launcher's waits and want a processor that is not taken.
SIDE_BY_SIDE_CORES = 4
# The environment variable every command of a run carries (a value of that
# run's own): what they leave running is found by it, whoever started it.
RUN = "TOOLING_STAGES_RUN"
WINESERVER = "/usr/lib/wine/wineserver"
# `wineserver -k` answers at once, also for a prefix without a server.
WINESERVER_LIMIT_S = 60
# How often running stages are looked at.
POLL_S = 0.05
# The status of a stage whose program can't be started, as a shell gives.
NOT_STARTED = 127
# Whatever a process that is killed starts as it goes is looked for again,
# at most this many times.
KILL_ROUNDS = 10
# The width of a stage's name in the table.
NAME_WIDTH = 28


@dataclass(frozen=True)
class Stage:
    name: str
    argv: tuple[str, ...]
    limit_s: float
    # The stages that must have ended before it starts: it reads what they
    # make, or works in their folders.
    needs: tuple[str, ...] = ()


@dataclass(frozen=True)
class Together:
    """Stages that need nothing of each other, side by side on enough cores."""
    stages: tuple[Stage, ...]


@dataclass(frozen=True)
class Beside:
    """A stage beside all the others, at the lowest priority."""
    stage: Stage
    heading: str  # the line before its log: "== HEADING"
    log: str  # below the run's root


Step = Union[Stage, Together]


@dataclass(frozen=True)
class Plan:
    steps: tuple[Step, ...]
    setup: tuple[Stage, ...] = ()
    beside: Beside | None = None

    def stages(self) -> list[Stage]:
        found = [stage for step in self.steps for stage in group(step)]
        return found + ([self.beside.stage] if self.beside else [])

    def faults(self) -> list[str]:
        """What would make the run wrong: a stage before or beside one it
        needs, two stages of one name (they would share a log), a name
        that can't name a log file."""
        names = [stage.name for stage in self.stages()]
        faults = [f"two stages are called {name!r}" for name in sorted(set(names))
                  if names.count(name) > 1]
        faults += [f"{name!r} can't name a log file" for name in names
                   if not name or "/" in name or name in (".", "..")]
        ended: set[str] = set()
        for step in self.steps:
            beside = {stage.name for stage in group(step)}
            for stage in group(step):
                for need in stage.needs:
                    if need in beside:
                        faults.append(f"{stage.name!r} runs beside {need!r}, which it needs")
                    elif need not in names:
                        faults.append(f"{stage.name!r} needs {need!r}, which no stage is")
                    elif need not in ended:
                        faults.append(f"{stage.name!r} runs before {need!r}, which it needs")
            ended |= beside
        if self.beside and self.beside.stage.needs:
            faults.append(f"{self.beside.stage.name!r} starts first, so it can need nothing")
        return faults


def group(step: Step) -> tuple[Stage, ...]:
    return step.stages if isinstance(step, Together) else (step,)


def cores() -> int:
    """The cores this program may run on (as nproc counts them, taskset's
    limit included)."""
    return len(os.sched_getaffinity(0))


def row(name: str, took_s: float, status: int) -> str:
    return f"{name:<{NAME_WIDTH}} {round(took_s):4d} s" + ("" if status == 0 else "  FAILED")


@dataclass
class Table:
    """Each ended stage's time, in the order they ended."""
    rows: list[str] = field(default_factory=list)

    def add(self, name: str, took_s: float, status: int) -> None:
        self.rows.append(row(name, took_s, status))

    def text(self, total_s: float) -> str:
        minutes, seconds = divmod(round(total_s), 60)
        return "\n".join([f"Stage times (total {minutes} min {seconds} s):",
                          *(f"  {line}" for line in self.rows)])


def exit_status(returncode: int) -> int:
    """A shell's status: 128 + N for a program killed by signal N."""
    return 128 - returncode if returncode < 0 else returncode


def say(line: str = "") -> None:
    print(line, flush=True)


def _ancestors() -> set[int]:
    """This process and those it descends from."""
    found, pid = set(), os.getpid()
    while pid > 0 and pid not in found:
        found.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as stat:
                pid = int(stat.read().rpartition(")")[2].split()[1])
        except OSError:
            break
    return found


def carrying(entries: set[bytes]) -> list[int]:
    """The processes, not this one nor its ancestors, with one of `entries`
    ("NAME=VALUE") in their environment."""
    ours = _ancestors()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) in ours:
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = set(f.read().split(b"\0"))
        except OSError:
            continue  # gone, or not ours to read
        if entries & environ:
            found.append(int(pid))
    return found


def end_carrying(entries: set[bytes]) -> None:
    """Kills every process `carrying` finds, until it finds none."""
    for _ in range(KILL_ROUNDS):
        pids = carrying(entries)
        if not pids:
            return
        for pid in pids:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(pid, signal.SIGKILL)
        time.sleep(0.05)


def wine_prefixes(folder: Path) -> list[Path]:
    """The prefixes in `folder` and one level below it (build/wine/made/win64)."""
    found = sorted(folder.glob("*/system.reg")) + sorted(folder.glob("*/*/system.reg"))
    return [reg.parent for reg in found]


def stop_wine(folder: Path, wineserver: str | None) -> None:
    """Every Wine server of the prefixes in `folder` told to end, then what
    names such a prefix in its environment killed: under qemu-user a hung
    Wine process (seen: a services.exe) outlives its server's end."""
    for prefix in wine_prefixes(folder):
        if wineserver:
            # No output kept: it needs no file, even on a full disk.
            with contextlib.suppress(processes.CommandFailed):
                processes.start([wineserver, "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)),
                                stdout=processes.DEVNULL, stderr=processes.DEVNULL
                                ).wait(WINESERVER_LIMIT_S)
        end_carrying({f"WINEPREFIX={path}".encode()
                      for path in (prefix.absolute(), prefix.resolve())})


def _lowest_priority_group(pid: int) -> None:
    """A new session is a new scheduling group (autogroup), whose own
    priority is the one that counts between groups."""
    with contextlib.suppress(OSError):  # a kernel without autogroups
        Path(f"/proc/{pid}/autogroup").write_text("19")


@dataclass(eq=False)
class _Started:
    stage: Stage
    proc: processes.Process | None  # None: it could not be started
    at: float
    log: Path | None
    status: int | None = None  # once ended
    took_s: float = 0.0
    timed_out: bool = False


class _Run:
    def __init__(self, plan: Plan, root: Path, cores: int, table: Table, wineserver: str | None):
        self.plan, self.root, self.cores, self.table = plan, root, cores, table
        self.wineserver = wineserver
        self.logs = root / "build" / "stages"
        self.mark = f"{processes.mark()}:{uuid.uuid4().hex}"
        self.env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1", **{RUN: self.mark})
        self.started: list[_Started] = []
        self.beside: _Started | None = None

    def all(self) -> int:
        shutil.rmtree(self.logs, ignore_errors=True)
        self.logs.mkdir(parents=True)
        for command in self.plan.setup:
            if status := self.quiet(command):
                return status
        if self.plan.beside:
            self.start_beside(self.plan.beside)
        for step in self.plan.steps:
            status = self.together(step.stages) if isinstance(step, Together) else self.lone(step)
            if status:
                return status
        return self.wait_beside(self.plan.beside) if self.plan.beside else 0

    def _start(self, stage: Stage, log: Path | None = None, argv: Iterable[str] | None = None,
               stdout: int | IO | None = None) -> _Started:
        out = open(log, "wb") if log else None
        try:
            proc = processes.start(list(argv or stage.argv), cwd=self.root, env=self.env,
                                   stdout=out or stdout, stderr=processes.STDOUT if out else None)
        except processes.CommandFailed as error:
            proc = None
            if out:
                out.write(f"{error}\n".encode())
            else:
                say(str(error))
        finally:
            if out:
                out.close()
        started = _Started(stage, proc, time.monotonic(), log)
        if proc is None:
            started.status = NOT_STARTED
        self.started.append(started)
        return started

    def _ended(self, started: _Started) -> bool:
        """Whether it has ended (`status` set), ending it at its limit."""
        if started.status is not None:
            return True
        took = time.monotonic() - started.at
        code = started.proc.poll()
        if code is None and took > started.stage.limit_s:
            started.proc.end()
            started.timed_out, code = True, errors.FAILED
        if code is None:
            return False
        started.status, started.took_s = exit_status(code), took
        return True

    def _next_ended(self, running: list[_Started]) -> _Started:
        while True:
            if self.beside:
                self._ended(self.beside)  # its own time, whenever it ends
            for started in running:
                if self._ended(started):
                    running.remove(started)
                    return started
            time.sleep(POLL_S)

    def _record(self, started: _Started, heading: str | None = None) -> None:
        """Its log shown whole where it has one, and its row in the table."""
        if started.log:
            say(f"== {heading or started.stage.name}")
            sys.stdout.buffer.write(started.log.read_bytes())
            sys.stdout.flush()
        if started.timed_out:
            say(f"{started.stage.name}: did not end within {started.stage.limit_s:g} s; "
                "its processes were ended")
        self.table.add(started.stage.name, started.took_s, started.status)

    def quiet(self, stage: Stage) -> int:
        started = self._next_ended([self._start(stage, stdout=processes.DEVNULL)])
        if started.status:
            say(f"{stage.name}: failed ({started.status})" + (
                f", at its limit of {stage.limit_s:g} s" if started.timed_out else ""))
        return started.status

    def lone(self, stage: Stage) -> int:
        say(f"== {stage.name}")
        started = self._next_ended([self._start(stage)])
        self._record(started)
        return started.status

    def together(self, stages: tuple[Stage, ...]) -> int:
        if self.cores < SIDE_BY_SIDE_CORES:
            for stage in stages:
                if status := self.lone(stage):
                    return status
            return 0
        running = [self._start(stage, self.logs / f"{stage.name}.log") for stage in stages]
        status = 0
        while running:
            started = self._next_ended(running)
            self._record(started)
            status = started.status or status
        return status

    def start_beside(self, beside: Beside) -> None:
        self.beside = self._start(beside.stage, self.root / beside.log,
                                  argv=("nice", "-n", "19", *beside.stage.argv))
        if self.beside.proc:
            _lowest_priority_group(self.beside.proc.pid)

    def wait_beside(self, beside: Beside) -> int:
        running = [self.beside]
        while running:
            self._next_ended(running)
        self._record(self.beside, beside.heading)
        return self.beside.status

    def end(self) -> None:
        """Every stage still running ended with its group, then Wine, then
        whatever else the run's commands left."""
        # All at once, each group with its grace time: one after another,
        # each would wait the whole of it where a killed child's zombie
        # keeps its group (a machine whose first process is slow to reap).
        live = [s.proc for s in self.started if s.proc and s.proc.returncode is None]
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for proc in live:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(proc.pid, sig)
            deadline = time.monotonic() + processes.GRACE_S
            while any(proc.poll() is None for proc in live) and time.monotonic() < deadline:
                time.sleep(0.02)
        for proc in live:
            with contextlib.suppress(processes.CommandTimedOut):
                proc.wait(processes.GRACE_S)
        stop_wine(self.root / "build" / "wine", self.wineserver)
        end_carrying({f"{RUN}={self.mark}".encode()})


def find_wineserver() -> str | None:
    if os.access(WINESERVER, os.X_OK):
        return WINESERVER
    return shutil.which("wineserver")


def run(plan: Plan, *, root: Path, cores: int, rows: Iterable[tuple[str, float, int]] = (),
        before_s: float = 0.0, wineserver: str | None = None, prog: str = "test") -> int:
    """Runs `plan` in `root`; the table starts with `rows` (name, seconds,
    status) and its total with `before_s`, what ran before it. Its status."""
    if faults := plan.faults():
        raise ValueError("a plan that can't run: " + "; ".join(faults))
    began = time.monotonic()
    table = Table()
    for name, took_s, status in rows:
        table.add(name, took_s, status)
    this = _Run(plan, root, cores, table, wineserver)
    held: dict = {}
    interrupted = ""
    try:
        status = this.all()
    except (KeyboardInterrupt, errors.Terminated) as error:
        # A further one would cut short the ending, or the table.
        held = {sig: signal.signal(sig, signal.SIG_IGN) for sig in processes.ENDING_SIGNALS}
        interrupted = errors.classify(error)[1]
        status = errors.INTERRUPTED
    finally:
        with processes.signals_held():
            try:
                this.end()
            finally:  # the table last, whatever happened
                if interrupted:
                    print(f"{prog}: {interrupted}", file=sys.stderr, flush=True)
                say()
                say(table.text(before_s + time.monotonic() - began))
    for sig, handler in held.items():
        signal.signal(sig, handler)
    return status
