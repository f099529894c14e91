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
its list and Wine traced the run, a last row holds the listed files
(tooling/reports/listed.py draws them): where each was held, and its hash as a bar.

Every mark and bar carries its numbers (ms after time zero) as data
attributes, and the SVG its axis (data-axis-start-ms, data-px-per-ms,
data-plot-left), so a test can hold the picture against the run. Plain
Python: build_timeline and the geometry are tested without a browser.
"""

from __future__ import annotations

import html
import math
from dataclasses import dataclass, field

from tooling.plans.matrix import WAIT_AFTER_ATTEMPT_MS
from tooling.reports import account
from tooling.wine.events import Run, winio_call_failed
from tooling.wine.poses import Pose

LANES = [
    ("launcher", "Launcher.exe"),
    ("winio", "WinIo.dll"),
    ("tool", "board-model tool"),
    ("setup", "setup program"),
    ("wait", "fixed waits"),
    ("box", "message box"),
    # Only where the launcher carries a list and its run was traced.
    ("list", "listed files"),
]
COLOURS = {
    "gate": "#6a3d9a", "edition": "#1f78b4", "probe": "#33a02c", "read": "#b15928",
    "restart": "#e31a1c", "call": "#1f78b4", "setup": "#ff7f00", "exit": "#000000",
    "box": "#e31a1c", "model": "#b15928",
    "matches": "#33a02c", "differs": "#e31a1c", "unused": "#888888", "hash": "#6a3d9a",
}


@dataclass
class Mark:
    """A moment on the axis, in ms after time zero."""
    ms: float
    lane: str
    kind: str      # gate, edition, probe, read, restart, call, model, setup, exit, box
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

    def lanes(self) -> list[tuple[str, str]]:
        """The lanes drawn: the list's only when something stands in it."""
        used = {m.lane for m in self.marks} | {s.lane for s in self.spans}
        return [lane for lane in LANES if lane[0] != "list" or "list" in used]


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


def _nice_step(span_ms: float) -> int:
    for step in (100, 200, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000):
        if span_ms / step <= 12:
            return step
    return 100000


def svg(timeline: Timeline, width: int = 1000, source: str = "run") -> str:
    """The timeline as an inline SVG element; `source` says whether it is a
    run's or a prediction's."""
    plot_left, plot_right, top, lane_h = 150, 30, 36, 52
    times = [m.ms for m in timeline.marks]
    times += [w.start_ms + max(w.wait_ms, w.span_ms or 0) for w in timeline.waits]
    times += [s.end_ms for s in timeline.spans]
    start = min([0.0, *times])
    end = max([1000.0, *times])
    step = _nice_step(end - start)
    start = math.floor(start / step) * step
    end = math.ceil(end / step) * step
    scale = (width - plot_left - plot_right) / (end - start)
    lanes = timeline.lanes()
    # The listed files are held close together: their labels need lines of their own.
    heights = {lane: lane_h * (2 if lane == "list" else 1) for lane, _ in lanes}
    height = top + sum(heights.values()) + 10

    def x(ms: float) -> float:
        return plot_left + (ms - start) * scale

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" class="timeline" width="{width}" '
           f'height="{height}" viewBox="0 0 {width} {height}" '
           f'data-origin-ms="{timeline.origin_ms:.3f}" data-axis-start-ms="{start:.3f}" '
           f'data-axis-end-ms="{end:.3f}" data-px-per-ms="{scale:.6f}" '
           f'data-plot-left="{plot_left}" data-source="{source}" font-family="sans-serif" font-size="11">']
    out.append(f'<title>{html.escape(timeline.origin_text)} = 0 ms</title>')
    lane_y = {lane: top + sum(heights[above] for above, _ in lanes[:i])
              for i, (lane, _) in enumerate(lanes)}
    for index, (lane, name) in enumerate(lanes):
        y = lane_y[lane]
        out.append(f'<rect x="0" y="{y}" width="{width}" height="{heights[lane]}" '
                   f'fill="{"#f6f6f6" if index % 2 else "#ffffff"}"/>')
        out.append(f'<text x="8" y="{y + lane_h / 2 + 4}" fill="#333">{html.escape(name)}</text>')
    tick = start
    while tick <= end + 1e-6:
        out.append(f'<line class="tick" x1="{x(tick):.2f}" y1="{top - 6}" x2="{x(tick):.2f}" '
                   f'y2="{height - 10}" stroke="#ddd"/>')
        out.append(f'<text x="{x(tick):.2f}" y="{top - 10}" text-anchor="middle" '
                   f'fill="#555">{tick:.0f}</text>')
        tick += step
    out.append(f'<text x="{plot_left}" y="12" fill="#555">ms after time zero '
               f'({html.escape(timeline.origin_text)})</text>')

    bar_y = lane_y["wait"]
    for i, wait in enumerate(timeline.waits):
        row = bar_y + 8 + (i % 2) * 20
        span = wait.span_ms
        out.append(f'<g class="wait" data-start-ms="{wait.start_ms:.3f}" '
                   f'data-wait-ms="{wait.wait_ms}" '
                   f'data-span-ms="{"" if span is None else f"{span:.3f}"}">')
        out.append(f'<title>{html.escape(wait.label)}: {wait.wait_ms} ms fixed'
                   + ("" if span is None else f", {span:.0f} ms until the next event")
                   + '</title>')
        if span is not None:
            out.append(f'<rect class="wait-span" x="{x(wait.start_ms):.2f}" y="{row}" '
                       f'width="{span * scale:.2f}" height="16" fill="#c6dbef"/>')
        out.append(f'<rect class="wait-bar" x="{x(wait.start_ms):.2f}" y="{row + 3}" '
                   f'width="{wait.wait_ms * scale:.2f}" height="10" fill="#2171b5"/>')
        out.append(f'<text x="{x(wait.start_ms) + 4:.2f}" y="{row + 12}" fill="#fff" '
                   f'font-size="9">{wait.wait_ms} ms</text>')
        out.append('</g>')

    for span in timeline.spans:
        y0 = lane_y[span.lane]
        out.append(f'<g class="span" data-kind="{span.kind}" data-lane="{span.lane}" '
                   f'data-start-ms="{span.start_ms:.3f}" data-end-ms="{span.end_ms:.3f}">')
        out.append(f'<title>{span.start_ms:.0f} to {span.end_ms:.0f} ms: '
                   f'{html.escape(span.label)}</title>')
        # A bar of a few ms is thinner than a pixel: its outline keeps it in sight.
        out.append(f'<rect class="span-bar" x="{x(span.start_ms):.2f}" y="{y0 + 16}" '
                   f'width="{(span.end_ms - span.start_ms) * scale:.2f}" height="8" '
                   f'fill="{COLOURS["hash"]}" stroke="{COLOURS["hash"]}" stroke-width="1"/>')
        out.append('</g>')

    # Labels of marks close together go to the next line of their lane.
    last_x: dict[tuple[str, int], float] = {}
    for mark in sorted(timeline.marks, key=lambda m: m.ms):
        y0 = lane_y[mark.lane]
        mx = x(mark.ms)
        level = next(level for level in range(8)
                     if mx - last_x.get((mark.lane, level), -1e9) > 7 * len(mark.label) + 8)
        last_x[(mark.lane, level)] = mx
        colour = COLOURS.get(mark.kind, "#333")
        dash = ' stroke-dasharray="3,2"' if mark.placed else ""
        placed = ' data-placed="true"' if mark.placed else ""
        out.append(f'<g class="mark" data-kind="{mark.kind}" data-lane="{mark.lane}" '
                   f'data-label="{html.escape(mark.label)}" data-ms="{mark.ms:.3f}"{placed}>')
        out.append(f'<title>{mark.ms:.0f} ms: {html.escape(mark.detail or mark.label)}</title>')
        out.append(f'<line x1="{mx:.2f}" y1="{y0 + 4}" x2="{mx:.2f}" y2="{y0 + lane_h - 4}" '
                   f'stroke="{colour}" stroke-width="2"{dash}/>')
        # Symbols above the labels, so a near mark's symbol never covers a label.
        if mark.kind == "read":
            out.append(f'<path d="M{mx:.2f},{y0 + 4} l5,6 l-5,6 l-5,-6 z" fill="{colour}"/>')
        else:
            out.append(f'<circle cx="{mx:.2f}" cy="{y0 + 10}" r="4" fill="{colour}"/>')
        # A label that would run past the right edge ends at its mark instead.
        at_edge = mx + 7 * len(mark.label) + 4 > width
        anchor = f'x="{mx - 4:.2f}" text-anchor="end"' if at_edge else f'x="{mx + 4:.2f}"'
        out.append(f'<text {anchor} y="{y0 + 30 + 13 * level}" '
                   f'fill="{colour}">{html.escape(mark.label)}</text>')
        out.append('</g>')
    out.append('</svg>')
    return "\n".join(out)


