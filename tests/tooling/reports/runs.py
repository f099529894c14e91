"""Runs for the report tests, written as small event logs in the stand-ins'
format (tests/doubles/stand-in/EventLog.h), so no Wine is needed, with what their
timelines must show."""

from __future__ import annotations

from dataclasses import dataclass, field

from tooling.wine.events import Run, make_run
from tooling.wine.poses import POSES, Pose

# A moment on the log's clock (ms since 1601); the fixtures count from it.
T0 = 13441662898000.0
LAUNCHER_PID = 244
MODEL = "sz:VORTANEX Kestrin K7 (sample)"


@dataclass
class Log:
    """An event log as the stand-ins and test doubles write it, with times in
    ms after the launcher's creation."""
    lines: list[str] = field(default_factory=list)
    pid: int = 400

    def add(self, t: float, pid: int, **fields: str) -> None:
        self.lines.append("\t".join([f"t={T0 + t:.3f}", f"pid={pid}"]
                                    + [f"{k}={v}" for k, v in fields.items()]))

    def call(self, t: float, library: str, function: str, ret: int = 1) -> None:
        self.add(t, LAUNCHER_PID, src=library, ev="call", fn=function, ret=str(ret),
                 path=f"D:\\{library}.dll")

    def start(self, t: float, name: str, show: int, model_after: float | None = None) -> None:
        self.pid += 4
        role = "setup" if name.startswith("Kestrin") else "tool"
        folder = "D:\\res\\" if role == "tool" else "D:\\"
        self.add(t + 0.3, self.pid, src="program", ev="start", name=name, role=role,
                 path=folder + name, show=str(show), cwd="D:\\", created=f"{T0 + t:.3f}",
                 bits="32", cmdline=f'"{folder}{name}"', parent_pid=str(LAUNCHER_PID),
                 parent_created=f"{T0:.3f}")
        if model_after is not None:
            self.add(t + model_after, self.pid, src="program", ev="model", name=name,
                     mbmodel="ok", value=MODEL, view="both")
        self.add(t + (model_after or 0) + 1, self.pid, src="program", ev="end", name=name,
                 mbmodel="ok" if model_after is not None else "-")

    def held(self, t: float, name: str, hashed: tuple[float, float] | None = None,
             reader: int = 248) -> None:
        """A listed file held by the launcher's thread 248, as Wine's trace
        tells it, and hashed by `reader`."""
        start, end = (f"{T0 + ms:.3f}" for ms in hashed) if hashed else ("-", "-")
        self.add(t, LAUNCHER_PID, src="trace", ev="held", name=name, path="D:\\" + name,
                 tid="248", hash_start=start, hash_end=end, reads="2" if hashed else "0",
                 hash_tids=str(reader) if hashed else "-")

    def loaded(self, t: float, name: str, pid: int = LAUNCHER_PID) -> None:
        self.add(t, pid, src="trace", ev="loaded", name=name, path="D:\\" + name)

    def run(self, ended: float, exit_code: int = 0,
            boxes: list[tuple[float, str]] = ()) -> Run:
        return make_run(exit_code, T0 - 700, T0 + ended, "\n".join(self.lines) + "\n",
                        [T0 + t for t, _ in boxes], [b for _, b in boxes])


def gate_and_edition(log: Log) -> None:
    log.call(40, "WinIo", "IsAccessToNTServiceAllowed")
    for i, function in enumerate(["GetPlatformId", "GetMajorVersion", "GetMinorVersion"]):
        log.call(45 + i, "Ostrel", function, [2, 10, 0][i])


def model_at_first_read() -> Run:
    log = Log()
    gate_and_edition(log)
    log.start(60, "Drassil.exe", 2, model_after=150)
    log.start(1075, "Kestrin_64.exe", 1)
    return log.run(ended=1200)


def model_never() -> Run:
    log = Log()
    gate_and_edition(log)
    log.start(60, "Drassil.exe", 2)
    log.start(1070, "Drassil.exe", 2)
    log.start(3080, "Kestrin_64.exe", 1)
    return log.run(ended=3150)


def driver_probe_retries() -> Run:
    log = Log()
    gate_and_edition(log)
    log.call(50, "WinIo", "InitializeWinIo", 0)
    log.call(1055, "WinIo", "InitializeWinIo", 1)
    log.call(1056, "WinIo", "GetSMBiosInfo", 2)       # only exactly 1 counts
    log.call(2060, "WinIo", "GetSMBiosInfo", 0x10001)  # low word 1
    log.call(2061, "WinIo", "ShutdownWinIo", 1)
    log.start(2070, "Kestrin_32.exe", 1)
    return log.run(ended=2100)


def real_libraries() -> Run:
    """Our real WinIo.dll and Ostrel.dll log nothing; a 32-bit launcher under
    emulation takes its time to get going."""
    log = Log()
    log.start(2100, "Drassil.exe", 2, model_after=300)
    log.start(3120, "Kestrin_64.exe", 1)
    return log.run(ended=3300)


def resumed_then_fatal() -> Run:
    """The model is there at the first read both times; the setup program
    can't be started, so the plan runs again from its probe, then the box."""
    log = Log()
    gate_and_edition(log)
    log.start(60, "Quorvel.exe", 2, model_after=200)
    log.start(1070, "Quorvel.exe", 2, model_after=200)
    box = "Kestrin_64.exe could not be started. Windows error 2: The system cannot find the file."
    return log.run(ended=2600, exit_code=1, boxes=[(2090, box)])


POSE = POSES["win11"]


@dataclass(frozen=True)
class Case:
    name: str
    make: object
    pose: Pose
    # What the picture must show, in ms after the launcher's creation.
    marks: list[tuple[str, float]]       # (kind, ms) in time order
    waits: list[tuple[float, int, float | None]]  # (start, fixed wait, span to the next event)
    note: bool = False                    # the "real libraries log nothing" note


CASES = [
    Case("model-at-first-read", model_at_first_read, POSE,
         [("gate", 40), ("edition", 45), ("probe", 60), ("model", 210), ("read", 1060),
          ("setup", 1075), ("exit", 1200)],
         [(60, 1000, 1015)]),
    Case("model-never", model_never, POSE,
         [("gate", 40), ("edition", 45), ("probe", 60), ("read", 1060), ("restart", 1070),
          ("read", 3070), ("setup", 3080), ("exit", 3150)],
         [(60, 1000, 1010), (1070, 2000, 2010)]),
    Case("driver-probe-retries", driver_probe_retries, POSES["win10-32bit"],
         [("gate", 40), ("edition", 45), ("probe", 50), ("call", 1055), ("call", 1056),
          ("call", 2060), ("call", 2061), ("setup", 2070), ("exit", 2100)],
         [(50, 1000, 1005), (1056, 1000, 1004)]),
    Case("real-libraries", real_libraries, POSE,
         [("probe", 2100), ("model", 2400), ("read", 3100), ("setup", 3120), ("exit", 3300)],
         [(2100, 1000, 1020)], note=True),
    Case("resumed-then-fatal", resumed_then_fatal, POSES["win10"],
         [("gate", 40), ("edition", 45), ("probe", 60), ("model", 260), ("read", 1060),
          ("probe", 1070), ("model", 1270), ("read", 2070), ("box", 2090), ("exit", 2600)],
         [(60, 1000, 1010), (1070, 1000, 1020)]),
]
