"""LauncherPreview.exe's prediction held against what the launcher then did:
the one comparison the end-to-end suite and the evidence page share, and
the prediction drawn on the run's timeline axis.

A prediction (its --json output) gives one or more branch timelines in
virtual ms. A branch is turned into the events a run's log shows
(tooling/wine/events.py): gate, os and the WinIo.dll calls only where the test
doubles log them, each start as Name:show, the fatal message as a box.
The run must show the same events in the same order, the same programs
with the same window modes, paths, command lines and folders, gaps that
match the predicted ones within the tolerance below, and the same ending.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from tooling.reports.timeline import Mark, Timeline, Wait
from tooling.wine.events import CALL_TOKENS, Run

# A fixed wait may take this much longer under Wine on a busy machine (the
# started tool's own start-up included); a missing, doubled or extra wait is
# at least 1000 ms off.
SLOW_MS = 800
EARLY_MS = 20

# Which branch a run takes, by the probe and what happens while it runs: the
# driver answers at once, comes up but finds no board in the firmware's
# table, or never comes up.
MODEL_BRANCHES = {True: "model-at-first-read", False: "model-never"}
DRIVER_BRANCHES = {True: "driver-at-once", "no-board": "driver-no-board", False: "driver-never"}
# A preview that was not elevated makes the gate a branch: these open it, as
# for the elevated launcher, ahead of the probe's way ("gate-opens/model-never")
# or alone where the run ends before a probe; "gate-closed" keeps it shut.
GATE_OPENS = "gate-opens"


@dataclass
class Expected:
    """A predicted event as the run's log would show it."""
    token: str
    ms: float
    step: dict = field(default_factory=dict)


def normalised(text: str) -> str:
    return " ".join(text.split())


def _stem(program: str) -> str:
    return program.replace("/", "\\").rsplit("\\", 1)[-1].rsplit(".", 1)[0]


def _done(steps: list[dict]):
    """Each step with whether it happened: a start Windows would refuse, or
    a function that could not be resolved, is followed at once by the error
    that names it, and never reaches the program or the library."""
    for index, step in enumerate(steps):
        following = steps[index + 1] if index + 1 < len(steps) else {}
        name = step.get("program") or step.get("function")
        refused = (step["step"] in ("start", "call") and following.get("step") in ("failed", "fatal")
                   and name in following.get("description", ""))
        yield step, not refused


def expected_events(branch: dict, logged_calls: bool = True) -> list[Expected]:
    """The events the run's log shows for `branch`; with `logged_calls`
    False (our real libraries, which log nothing) only the programs and the
    box."""
    found = []
    for step, done in _done(branch["steps"]):
        kind = step["step"]
        token = None
        if not done:
            pass
        elif kind == "start":
            token = f"{_stem(step['program'])}:{step['show']}"
        elif kind == "fatal":
            token = "box"
        elif logged_calls and kind == "gate":
            token = "gate"
        elif logged_calls and kind == "label":
            token = "os"
        elif logged_calls and kind == "call":
            token = CALL_TOKENS[step["function"]]
        if token:
            found.append(Expected(token, float(step["ms"]), step))
    return found


def _written(events: list[tuple[str, float]], shown_from_ms: float) -> str:
    words, last = [], None
    for token, ms in events:
        if last is not None and ms - last >= shown_from_ms:
            words.append(f"+{ms - last:.0f}")
        words.append(token)
        last = ms
    return " ".join(words)


def trace(expected: list[Expected]) -> str:
    """Written like the suite's expectations: "gate os Drassil:2 +1000 Kestrin_64:1"."""
    return _written([(e.token, e.ms) for e in expected], 1)


def seen_trace(run: Run) -> str:
    """The run written the same way, gaps of Wine's own time left out."""
    return _written([(e.token, e.time) for e in run.events], 50)


def branch_text(branch: dict, logged_calls: bool = True) -> str:
    """A branch in one line: its assumption and its trace."""
    return f"{branch['title']}: {trace(expected_events(branch, logged_calls))}"


def choose(prediction: dict, model_read: bool = True,
           driver_answers: bool | str = True) -> dict:
    """The branch whose assumption an elevated launcher's run meets: the
    tool's model read at the first read or never; the driver answering at
    once, finding no board ("no-board") or never; from a preview that was
    not elevated, the gate opening as well. A prediction of a single branch
    has no choice."""
    branches = prediction["branches"]
    if len(branches) == 1:
        return branches[0]
    probe = (prediction.get("plan") or {}).get("probe")
    wanted = (MODEL_BRANCHES[model_read] if probe == "tool" else DRIVER_BRANCHES[driver_answers])
    names = {wanted, f"{GATE_OPENS}/{wanted}", GATE_OPENS}
    for branch in branches:
        if branch["name"] in names:
            return branch
    raise ValueError(f"the prediction has no branch {wanted!r}: "
                     f"{[b['name'] for b in branches]}")


def _folder(path: str) -> str:
    # Windows reports a current directory without its trailing backslash,
    # except at a drive's root.
    return path.lower().rstrip("\\")


def problems(prediction: dict, branch: dict, run: Run, logged_calls: bool = True,
             slow_ms: float = SLOW_MS, early_ms: float = EARLY_MS) -> list[str]:
    """Where `run` did otherwise than `branch` of `prediction` says; empty
    when it did just that."""
    expected = expected_events(branch, logged_calls)
    seen = run.events
    found = []
    if [e.token for e in expected] != [e.token for e in seen]:
        found.append(f"predicted ({branch['name']}) {trace(expected)}; "
                     f"the launcher did {seen_trace(run)}")
    else:
        for want, got in zip(expected, seen):
            if want.step["step"] != "start":
                continue
            step, record = want.step, got.fields
            for what, predicted, actual in (
                    ("path", step["path"].lower(), record.get("path", "").lower()),
                    ("command line", step["command_line"].lower(), record.get("cmdline", "").lower()),
                    ("folder", _folder(step["folder"]), _folder(record.get("cwd", "")))):
                if predicted != actual:
                    found.append(f"{want.token} {what}: predicted {predicted}, was {actual}")
        pairs = zip(zip(expected, expected[1:]), zip(seen, seen[1:]))
        for (want_a, want_b), (got_a, got_b) in pairs:
            wait, gap = want_b.ms - want_a.ms, got_b.time - got_a.time
            # A box shows once Windows has drawn it and the host has seen it.
            if gap < wait - early_ms or (gap > wait + slow_ms and got_b.token != "box"):
                found.append(f"{want_a.token} -> {want_b.token}: {gap:.0f} ms, "
                             f"predicted {wait:.0f} ms")
    if branch["exit_code"] != run.exit_code:
        found.append(f"exit code {run.exit_code}, predicted {branch['exit_code']}")
    if prediction["exit_code"] != run.exit_code:
        found.append(f"exit code {run.exit_code}, the prediction's first branch says "
                     f"{prediction['exit_code']}")
    fatal = [normalised(s["message"]) for s in branch["steps"] if s["step"] == "fatal"]
    boxes = [normalised(text) for text in run.box_texts]
    if fatal != boxes:
        found.append(f"predicted message {fatal or 'none'}, the boxes said {boxes or 'nothing'}")
    return found


def timeline(branch: dict) -> Timeline:
    """A branch on the run timeline's lanes, in virtual ms from the
    launcher's start."""
    drawn = Timeline(0.0, "the launcher's start, predicted")
    marks, tool_starts, calls_made = drawn.marks, 0, set()
    for step, done in _done(branch["steps"]):
        kind, ms = step["step"], float(step["ms"])
        if not done:
            continue
        if kind == "gate":
            marks.append(Mark(ms, "launcher", "gate", "gate",
                              f"IsAccessToNTServiceAllowed: {step.get('result')}"))
        elif kind == "label":
            marks.append(Mark(ms, "launcher", "edition", "edition", str(step.get("label"))))
        elif kind == "start" and "\\" in step["program"]:
            tool_starts += 1
            again = tool_starts % 2 == 0
            marks.append(Mark(ms, "tool", "restart" if again else "probe",
                              _stem(step["program"]) + ".exe",
                              f"{step['program']} {'started again' if again else 'started'}, "
                              f"{step['mode']}"))
        elif kind == "start":
            marks.append(Mark(ms, "setup", "setup", step["program"],
                              f"{step['program']} started, {step['mode']}"))
        elif kind == "read":
            marks.append(Mark(ms, "launcher", "read", "read",
                              f"reads MBModel: \"{step.get('text', '')}\""))
        elif kind == "call":
            function = step["function"]
            first = function not in calls_made
            calls_made.add(function)
            marks.append(Mark(ms, "winio", "probe" if first and function == "InitializeWinIo"
                              else "call", CALL_TOKENS.get(function, function),
                              f"{function} (resolved, not called)"))
        elif kind == "failed":
            marks.append(Mark(ms, "launcher", "restart", "failed",
                              f"{step.get('description')} (error {step.get('number')})"))
        elif kind == "resume":
            tool_starts = 0
        elif kind == "fatal":
            marks.append(Mark(ms, "box", "box", "message box", step["message"]))
        elif kind == "exit":
            marks.append(Mark(ms, "launcher", "exit", "exit", f"exit code {step['code']}"))
        elif kind == "wait":
            drawn.waits.append(Wait(ms, int(step["wait_ms"]), None, "fixed wait"))
    return drawn
