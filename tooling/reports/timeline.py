"""One launcher run as an SVG timeline on a millisecond axis: each event
where it fell (the privilege gate and the edition, i.e. Ostrel.dll's calls;
the probe's start, its reads of MBModel, a tool started again, a tool
recording MBModel, WinIo.dll's calls, the setup program's start, a message
box and the launcher's end) and the probe's fixed waits as bars. Gate,
edition and WinIo.dll calls show only when the suite's test doubles logged
them: our real libraries log nothing, and then only the programs show. The
launcher logs nothing either, so a tool probe's reads are placed where its
waits end: 1000 ms after the tool's first start and 2000 ms after its
second (a start after a read that found the model begins a second pass,
after the resume point, and waits 1000 ms again). Where the launcher carries
its file list and Wine traced the run, a last row holds the listed files
(tooling/reports/file_list_row.py puts them there): where each was held, and its hash
as a bar.

This module says what stands on the timeline (build_timeline, a model of
marks, waits and spans in lanes); the drawing is the preview's own
(preview/Timeline.h: lanes, colours, geometry), run as the host preset's
timeline_svg, which reads the model as JSON (description) and prints the
SVG, so LauncherPreview.exe's pages and ours are one drawing. Every mark and
bar carries its numbers (ms after time zero) as data attributes, and the SVG
its axis (data-axis-start-ms, data-px-per-ms, data-plot-left), so a test can
hold the picture against the run.
"""

from __future__ import annotations

import json
from dataclasses import dataclass, field
from pathlib import Path

from tooling import errors, processes
from tooling.plans import host
from tooling.plans.matrix import WAIT_AFTER_ATTEMPT_MS
from tooling.reports import account
from tooling.wine.events import Run, winio_call_failed
from tooling.wine.poses import Pose

TIMELINE_SVG = host.program("timeline_svg")
# It draws a timeline in milliseconds; a stuck one is a fault.
DRAW_LIMIT_S = 60


class NotBuilt(errors.EnvironmentProblem):
    """The host program that draws the timelines is not built."""


@dataclass
class Mark:
    """A moment on the axis, in ms after time zero."""
    ms: float
    lane: str      # launcher, winio, tool, setup, wait, box, file_list
    kind: str      # its colour: gate, edition, probe, read, restart, call, model, setup, exit,
                   # box; matches, differs, unused
    label: str
    detail: str = ""
    placed: bool = False  # where the launcher must have done it; not logged


@dataclass
class Wait:
    """A fixed wait of the launcher: it sleeps `wait_ms` from `start_ms`.
    `span_ms` is how long it took until the next logged event, when there
    was one (the sleep plus Wine's own time)."""
    start_ms: float
    wait_ms: int
    span_ms: float | None
    label: str


@dataclass
class Span:
    """Something that went on from `start_ms` to `end_ms` in a lane, such as
    a listed file's hash."""
    start_ms: float
    end_ms: float
    lane: str
    kind: str
    label: str


@dataclass
class Timeline:
    origin_ms: float          # time zero, on the log's clock (ms since 1601)
    origin_text: str
    marks: list[Mark] = field(default_factory=list)
    waits: list[Wait] = field(default_factory=list)
    notes: list[str] = field(default_factory=list)
    spans: list[Span] = field(default_factory=list)


def _sees_model(record: dict, bits: int, pose: Pose | None) -> bool:
    """Whether a launcher of `bits` reads the registry view a tool recorded
    MBModel in (a 32-bit-only Windows has one view)."""
    if record.get("mbmodel") != "ok":
        return False
    view = record.get("view", "both")
    return view in ("both", str(bits)) or (pose is not None and not pose.syswow64 and bits == 32)


def build_timeline(run: Run, bits: int, pose: Pose | None = None) -> Timeline:
    zero, zero_text = account.origin(run)
    timeline = Timeline(zero, zero_text)
    marks, waits = timeline.marks, timeline.waits
    events = run.events
    model_times = sorted(float(r["t"]) for r in run.records("model") if _sees_model(r, bits, pose))
    boxes = iter(run.box_texts)
    tool_attempt = 0          # attempt of the last tool start within its pass
    last_read = None          # when that start's read falls (absolute)
    winio_last: tuple[str, int, bool] | None = None  # (function, attempt, failed)

    def next_time(index: int) -> float | None:
        return events[index + 1].time if index + 1 < len(events) else None

    for index, event in enumerate(events):
        ms = event.time - zero
        fields = event.fields
        if event.token == "gate":
            marks.append(Mark(ms, "launcher", "gate", "gate",
                              f"IsAccessToNTServiceAllowed returned {fields.get('ret', '?')}"))
        elif event.token == "os":
            marks.append(Mark(ms, "launcher", "edition", "edition",
                              "Ostrel.dll: the version numbers that name the Windows"))
        elif event.token in ("init", "smbios", "shutdown"):
            function = fields.get("fn", event.token)
            ret = fields.get("ret", "?")
            # A second attempt follows a failed first one of the same function.
            attempt = (2 if winio_last and winio_last[0] == event.token and winio_last[1] == 1
                       and winio_last[2] else 1)
            kind = "probe" if event.token == "init" and attempt == 1 else "call"
            marks.append(Mark(ms, "winio", kind, event.token, f"{function} returned {ret}"))
            if event.token == "shutdown" or ret == "?":
                winio_last = None
                continue
            failed = winio_call_failed(function, ret)
            winio_last = (event.token, attempt, failed)
            if failed:
                wait = WAIT_AFTER_ATTEMPT_MS[attempt]
                after = next_time(index)
                waits.append(Wait(ms, wait, None if after is None else after - event.time,
                                  f"after {function} attempt {attempt} failed"))
        elif event.token == "box":
            marks.append(Mark(ms, "box", "box", "message box",
                              next(boxes, "(its text could not be read)")))
        elif fields.get("role") == "tool":
            name = "res\\" + fields.get("name", event.token)
            # The second start of a pass follows a first read that found no model.
            restart = (tool_attempt == 1 and last_read is not None
                       and not any(t <= last_read for t in model_times))
            tool_attempt = 2 if restart else 1
            kind = "restart" if restart else "probe"
            text = ("started again" if restart else "started") + f", show mode {fields.get('show')}"
            marks.append(Mark(ms, "tool", kind, fields.get("name", event.token), f"{name} {text}"))
            wait = WAIT_AFTER_ATTEMPT_MS[tool_attempt]
            last_read = event.time + wait
            after = next_time(index)
            waits.append(Wait(ms, wait, None if after is None else after - event.time,
                              f"after {name} start {tool_attempt}"))
            marks.append(Mark(ms + wait, "launcher", "read", f"read {tool_attempt}",
                              f"reads MBModel {wait} ms after the tool's start "
                              f"{tool_attempt} (placed, not logged)", placed=True))
        elif fields.get("role") == "setup":
            marks.append(Mark(ms, "setup", "setup", fields.get("name", event.token),
                              f"{fields.get('name')} started, show mode {fields.get('show')}"))

    for record in run.records("model"):
        ok = record.get("mbmodel") == "ok"
        marks.append(Mark(float(record["t"]) - zero, "tool", "model",
                          "MBModel" if ok else "MBModel failed",
                          f"{record.get('name')} recorded MBModel in view "
                          f"{record.get('view')}: {record.get('mbmodel')}"))
    ending = (f"exit code {run.exit_code}" if run.exit_code is not None
              else "killed after the time limit")
    marks.append(Mark(run.ended_ms - zero, "launcher", "exit", "exit",
                      f"Launcher.exe ended, {ending} (as the host saw it)"))
    if not any(e.token in ("gate", "os") for e in events):
        timeline.notes.append("Gate, edition and WinIo.dll calls are not shown: the real "
                              "WinIo.dll and Ostrel.dll log nothing, so only the programs "
                              "the launcher started show.")
    if pose is not None and account.plan_of(pose).tool is None and not any(
            e.token == "init" for e in events):
        timeline.notes.append("The driver probe's calls and waits are not logged by the real "
                              "WinIo.dll; its time is inside the span before the setup program.")
    return timeline


def description(timeline: Timeline, width: int = 1000, source: str = "run") -> dict:
    """The timeline as timeline_svg reads it (tooling/native/TimelineDescription.h)."""
    def fields(item, *names: str) -> dict:
        return {name: getattr(item, name) for name in names}

    return {
        "width": width, "source": source,
        "axis": {"origin_ms": timeline.origin_ms, "origin_text": timeline.origin_text,
                 "caption": f"ms after time zero ({timeline.origin_text})"},
        "marks": [fields(m, "ms", "lane", "kind", "label", "detail", "placed")
                  for m in timeline.marks],
        "waits": [fields(w, "start_ms", "wait_ms", "span_ms", "label") for w in timeline.waits],
        "spans": [fields(s, "start_ms", "end_ms", "lane", "kind", "label")
                  for s in timeline.spans],
    }


def require(program: Path | None = None) -> Path:
    """The program that draws the timelines; NotBuilt, in one line naming
    the build, when it isn't built. Called before a long run whose page
    needs it."""
    program = program or TIMELINE_SVG
    if not program.is_file():
        raise NotBuilt(f"{program} is not built, which draws the timelines: {host.BUILD_COMMAND}")
    return program


def _drawn(args: list[str], described: dict | None = None, program: Path | None = None) -> str:
    program = require(program)
    text = None if described is None else json.dumps(described)
    return processes.run([str(program), *args], input=text, timeout=DRAW_LIMIT_S).stdout


def svg(timeline: Timeline, width: int = 1000, source: str = "run",
        program: Path | None = None) -> str:
    """The timeline as an inline SVG element, drawn by the preview's own
    drawing; `source` says whether it is a run's or a prediction's."""
    return _drawn([], description(timeline, width, source), program).rstrip("\n")


def legend(with_file_list: bool = False, program: Path | None = None) -> str:
    """The colours' meanings as an HTML paragraph; `with_file_list` adds the row
    of listed files'."""
    return _drawn(["--legend", *(["--file-list"] if with_file_list else [])], None, program).rstrip("\n")
