"""A run of the launcher told in words against what its plan says: when it
began, what happened when, and what was not as expected. The demo prints
it; the run report and the evidence page show it."""

from __future__ import annotations

from tooling.plans import matrix
from tooling.wine.events import Run
from tooling.wine.harness import BOX_CAPTION
from tooling.wine.poses import Pose

SHOW_MODES = {"1": "normal window", "2": "minimized window", "-1": "no show mode given"}
# The plan's window modes as the stand-ins log them.
MODE_SHOWS = {"normal": "1", "minimized": "2"}
VIEWS = {"both": "both registry views", "32": "the 32-bit registry view",
         "64": "the 64-bit registry view"}


def origin(run: Run) -> tuple[float, str]:
    """Time zero of the account: the launcher's start, where a program it
    started saw it, else the host's command (Wine's start-up then counts)."""
    if run.launcher_created_ms is not None:
        return run.launcher_created_ms, "Launcher.exe's process created"
    return run.issued_ms, "wine D:\\Launcher.exe issued"


def timeline(run: Run) -> list[tuple[float, str]]:
    """(time, what happened) rows, in time order."""
    rows = [origin(run)]
    pids: dict[str, list[str]] = {}
    for record in run.starts:
        pids.setdefault(record["name"], []).append(record["pid"])

    def who(record: dict) -> str:
        path = ("res\\" if record.get("role") == "tool" else "") + record["name"]
        same = pids.get(record["name"], [])
        return f"{path} #{same.index(record['pid']) + 1}" if len(same) > 1 else path

    for record in run.starts:
        mode = SHOW_MODES.get(record["show"], f"show mode {record['show']}")
        rows.append((float(record["created"]),
                     f"{who(record)} started: {mode} (show mode {record['show']}), "
                     f"{record['bits']}-bit, current folder {record['cwd']}"))
    for record in run.records("model"):
        tool = next((r for r in run.starts if r["pid"] == record["pid"]), record)
        value = record["value"].split(":", 1)[-1]
        rows.append((float(record["t"]), f"{who(tool)} recorded MBModel = \"{value}\" "
                                         f"in {VIEWS.get(record['view'], record['view'])}: "
                                         f"{record['mbmodel']}"))
    for event, text in zip([e for e in run.events if e.token == "box"], run.box_texts):
        rows.append((event.time, f"message box \"{BOX_CAPTION}\": {text}"))
    ending = (f"Launcher.exe ended, exit code {run.exit_code}" if run.exit_code is not None
              else "Launcher.exe still running after the time limit: killed")
    rows.append((run.ended_ms, ending + " (as the host saw it)"))
    return sorted(rows)


def plan_of(pose: Pose) -> matrix.Plan:
    return matrix.plan_for(pose.label, pose.bits)


def problems(run: Run, pose: Pose) -> list[str]:
    """What the run did otherwise than the plan for its pose says."""
    plan = plan_of(pose)
    seen_tools = {"res\\" + r["name"] for r in run.starts if r["role"] == "tool"}
    seen_setups = [r["name"] for r in run.starts if r["role"] == "setup"]
    found = []
    if plan.tool is None and seen_tools:
        found.append(f"a tool was started ({', '.join(sorted(seen_tools))})")
    if plan.tool is not None and seen_tools != {plan.tool}:
        found.append(f"tools started: {', '.join(sorted(seen_tools)) or 'none'}")
    if seen_setups != [plan.setup]:
        found.append(f"setup programs started: {', '.join(seen_setups) or 'none'}")
    modes = {s.program.rsplit("\\", 1)[-1]: MODE_SHOWS[s.mode] for s in plan.starts}
    for record in run.starts:
        wanted = modes.get(record["name"])
        if wanted and record["show"] != wanted:
            found.append(f"{record['name']} got show mode {record['show']}, not {wanted}")
    if run.exit_code != 0:
        found.append(f"exit code {run.exit_code}")
    if run.box_texts:
        found.append("a message box appeared")
    return found


def expected(pose: Pose) -> str:
    """The plan for the pose in one sentence."""
    plan = plan_of(pose)
    waits = matrix.WAIT_AFTER_ATTEMPT_MS
    return (f"driver probe through WinIo.dll, then {plan.setup}" if plan.tool is None
            else f"{plan.tool} minimized, MBModel read {waits[1]} ms later (if empty: the tool "
                 f"again, read {waits[2]} ms later), then {plan.setup}")
