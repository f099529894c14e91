"""Predictions as LauncherPreview.exe --json gives them, for the fixture runs
of tests/tooling/reports/runs.py (their disc is drive D:), written step by step."""

from __future__ import annotations

MODES = {1: "normal", 2: "minimized"}
FOLDER = "D:\\"


def gate(ms: float = 0, result: int = 1) -> dict:
    return {"ms": ms, "step": "gate", "result": result, "open": bool(result & 0xFFFF)}


def label(ms: float = 0, name: str = "WIN11") -> dict:
    return {"ms": ms, "step": "label", "label": name}


def bits(ms: float = 0, value: int = 64) -> dict:
    return {"ms": ms, "step": "bits", "bits": value}


def start(ms: float, program: str, show: int) -> dict:
    path = FOLDER + program
    return {"ms": ms, "step": "start", "program": program, "path": path,
            "command_line": f'"{path}"', "mode": MODES[show], "show": show, "folder": FOLDER}


def wait(ms: float, wait_ms: int) -> dict:
    return {"ms": ms, "step": "wait", "wait_ms": wait_ms}


def read(ms: float, text: str) -> dict:
    return {"ms": ms, "step": "read", "value": "MBModel", "text": text}


def call(ms: float, function: str, result: int = 1) -> dict:
    return {"ms": ms, "step": "call", "function": function, "result": result}


def failed(ms: float, what: str, number: int) -> dict:
    return {"ms": ms, "step": "failed", "what": what, "number": number,
            "description": f"{what} could not be started"}


def fatal(ms: float, message: str, number: int = 2) -> dict:
    return {"ms": ms, "step": "fatal", "number": number,
            "description": message.split(". ")[0].rstrip("."), "message": message}


def end(ms: float, code: int = 0) -> dict:
    return {"ms": ms, "step": "exit", "code": code}


def branch(name: str, steps: list[dict]) -> dict:
    code = steps[-1]["code"]
    ending = ("fatal" if any(s["step"] == "fatal" for s in steps)
              else "setup" if any(s["step"] == "start" and "\\" not in s["program"]
                                  for s in steps) else "silent")
    return {"name": name, "title": name, "steps": steps, "ending": ending, "exit_code": code}


def prediction(probe: str | None, *branches: dict) -> dict:
    first = branches[0]
    plan = None if probe is None else {"probe": probe}
    return {"folder": FOLDER, "plan": plan, "branches": list(branches),
            "exit_code": first["exit_code"], "outcome": first["ending"],
            "summary": f"predicted {first['name']}"}


MODEL = "VORTANEX Kestrin K7 (sample)"

AT_FIRST_READ = branch("model-at-first-read", [
    gate(), label(), bits(), start(0, "res\\Drassil.exe", 2), wait(0, 1000),
    read(1000, MODEL), start(1000, "Kestrin_64.exe", 1), end(1000)])
NEVER = branch("model-never", [
    gate(), label(), bits(), start(0, "res\\Drassil.exe", 2), wait(0, 1000), read(1000, ""),
    start(1000, "res\\Drassil.exe", 2), wait(1000, 2000), read(3000, ""),
    start(3000, "Kestrin_64.exe", 1), end(3000)])
WIN11 = prediction("tool", NEVER, AT_FIRST_READ)

DRIVER_AT_ONCE = branch("driver-at-once", [
    gate(), label(name="WIN10"), bits(value=32), call(0, "InitializeWinIo"),
    call(0, "GetSMBiosInfo"), call(0, "ShutdownWinIo"), start(0, "Kestrin_32.exe", 1), end(0)])

DRIVER_NO_BOARD = branch("driver-no-board", [
    gate(), label(name="WIN10"), bits(value=32), call(0, "InitializeWinIo"),
    call(0, "GetSMBiosInfo", 0), wait(0, 1000), call(1000, "GetSMBiosInfo", 0), wait(1000, 2000),
    call(3000, "ShutdownWinIo"), start(3000, "Kestrin_32.exe", 1), end(3000)])
DRIVER_NEVER = branch("driver-never", [
    gate(), label(name="WIN10"), bits(value=32), call(0, "InitializeWinIo", 0), wait(0, 1000),
    call(1000, "InitializeWinIo", 0), wait(1000, 2000), start(3000, "Kestrin_32.exe", 1),
    end(3000)])
WIN10_DRIVER = prediction("driver", DRIVER_AT_ONCE, DRIVER_NO_BOARD, DRIVER_NEVER)


def gate_opens(probe_branch: dict | None, steps: list[dict] | None = None) -> dict:
    """A branch of a preview that was not elevated: the gate assumed open,
    then the probe's way, if the run reached one."""
    if probe_branch is None:
        return branch("gate-opens", steps or [])
    return dict(probe_branch, name=f"gate-opens/{probe_branch['name']}")


GATE_CLOSED = branch("gate-closed", [gate(result=0), end(0)])
NOT_ELEVATED_WIN11 = prediction("tool", gate_opens(NEVER), gate_opens(AT_FIRST_READ), GATE_CLOSED)

NO_FILE = "Kestrin_64.exe could not be started. Windows error 2: The system cannot find the file."
QUORVEL_THEN_FATAL = branch("model-at-first-read", [
    gate(), label(name="WIN10"), bits(), start(0, "res\\Quorvel.exe", 2), wait(0, 1000),
    read(1000, MODEL), start(1000, "Kestrin_64.exe", 1), failed(1000, "Kestrin_64.exe", 2),
    {"ms": 1000, "step": "resume"},
    start(1000, "res\\Quorvel.exe", 2), wait(1000, 1000), read(2000, MODEL),
    start(2000, "Kestrin_64.exe", 1), failed(2000, "Kestrin_64.exe", 2),
    fatal(2000, NO_FILE.replace(": ", ":\n  ")), end(2000, 1)])
