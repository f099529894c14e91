"""The file list's row of one run of a launcher that carries a file list:
each time the launcher held a listed file (from Wine's trace of its run,
tooling/wine/file_trace.py), how long its hash took and whether that fell inside
one of the probe's fixed waits, and whether it matched. A file matched when
the launcher loaded or started it while it held it; it differed when the
launcher's message says it "is not the file the disc was made with";
otherwise the launcher let it go unused (the run ended, or went on, first).
Told as lines of the account, drawn as the timeline's row of the file list
(its listed files) and shown as a table."""

from __future__ import annotations

import html
from dataclasses import dataclass

from tooling.disc.file_list import LISTED
from tooling.reports.timeline import Mark, Span, Timeline
from tooling.wine.events import Run

DIFFERS = "is not the file the disc was made with"
OUTCOMES = {"matches": "matches the file list", "differs": DIFFERS,
            "unused": "never loaded or started"}


@dataclass
class Held:
    """One hold of a listed file; times in ms after time zero."""
    name: str                   # as the file list names it: "res\\Drassil.exe"
    held_ms: float
    hash_start_ms: float | None  # None: never read
    hash_end_ms: float | None
    reads: int
    holder: str                 # the thread that held it
    threads: str                # the threads that read it
    inside: str | None          # the fixed wait the hash fell inside
    outcome: str                # a key of OUTCOMES
    used: str                   # "loaded", "started" or ""

    @property
    def hash_ms(self) -> float | None:
        return None if self.hash_start_ms is None else self.hash_end_ms - self.hash_start_ms

    @property
    def file_name(self) -> str:
        return self.name.rsplit("\\", 1)[-1]


def _time(value: str) -> float | None:
    return None if value in ("-", "", None) else float(value)


def held_files(run: Run, timeline: Timeline) -> list[Held]:
    """Each hold the run's trace shows, in order, judged against the run."""
    zero = timeline.origin_ms
    records = run.records("held")
    boxes = " ".join(run.box_texts)
    found = []
    for index, record in enumerate(records):
        name = record["name"]
        held = float(record["t"])
        later = [float(r["t"]) for r in records[index + 1:] if r["name"] == name]
        until = min(later) if later else float("inf")
        file_name = name.rsplit("\\", 1)[-1]
        used = ""
        if any(r["name"] == file_name and held <= float(r["created"]) <= until
               for r in run.starts):
            used = "started"
        elif any(r["name"] == name and r["pid"] == record["pid"]
                 and held <= float(r["t"]) <= until for r in run.records("loaded")):
            used = "loaded"
        outcome = ("matches" if used else "differs" if f"{name} {DIFFERS}" in boxes
                   else "unused")
        start, end = _time(record.get("hash_start")), _time(record.get("hash_end"))
        start = None if start is None else start - zero
        end = None if end is None else end - zero
        inside = None
        if start is not None:
            inside = next((f"{wait.label} at {wait.start_ms:.0f} ms" for wait in timeline.waits
                           if wait.start_ms <= start and end <= wait.start_ms + wait.wait_ms),
                          None)
        found.append(Held(name, held - zero, start, end, int(record.get("reads", 0)),
                          record.get("tid", "-"), record.get("hash_tids", "-"), inside,
                          outcome, used))
    return found


def describe(held: Held) -> str:
    """A hold in one sentence."""
    if held.hash_ms is None:
        hashed = "never hashed"
    else:
        where = (f"inside the fixed wait {held.inside}" if held.inside
                 else "outside the probe's waits")
        took = "under 1 ms" if held.hash_ms < 1 else f"{held.hash_ms:.0f} ms"
        reader = ("" if held.threads == held.holder
                  else f" on thread {held.threads}, not the holding thread {held.holder}")
        hashed = (f"hashed at {held.hash_start_ms:.0f} ms in {took} ({held.reads} reads"
                  f"{reader}), {where}")
    ending = OUTCOMES[held.outcome] + (f", {held.used} while held" if held.used else "")
    return f"{held.name} held; {hashed}; {ending}"


def rows(found: list[Held], zero_ms: float) -> list[tuple[float, str]]:
    """Lines of the account, (time on the log's clock, text)."""
    return [(zero_ms + held.held_ms, describe(held)) for held in found]


def summary(found: list[Held]) -> str:
    """The file list's part of a run in one line."""
    listed = len(LISTED)
    if not found:
        return f"{listed} files listed; the launcher held none of them"
    names = list(dict.fromkeys(held.name for held in found))
    told = []
    for name in names:
        outcomes = [held.outcome for held in found if held.name == name]
        times = f" (held {len(outcomes)} times)" if len(outcomes) > 1 else ""
        told.append(f"{name} {', then '.join(OUTCOMES[o] for o in dict.fromkeys(outcomes))}"
                    + times)
    return f"{listed} files listed, {len(names)} checked here: " + "; ".join(told)


def draw(timeline: Timeline, found: list[Held]) -> None:
    """Adds the holds to the timeline's row of the file list: a mark where
    each was held, a bar from its hash's first read to its last."""
    for held in found:
        mark = "✓" if held.outcome == "matches" else "✗" if held.outcome == "differs" else ""
        timeline.marks.append(Mark(held.held_ms, "file_list", held.outcome,
                                   f"{held.file_name} {mark}".strip(), describe(held)))
        if held.hash_ms is not None:
            timeline.spans.append(Span(held.hash_start_ms, held.hash_end_ms, "file_list", held.outcome,
                                       f"{held.name}: hash, {held.hash_ms:.0f} ms"))


def _hash_ms(held: Held) -> str:
    # Wine stamps its trace in whole ms.
    return "-" if held.hash_ms is None else "<1" if held.hash_ms < 1 else f"{held.hash_ms:.0f}"


def table(found: list[Held]) -> str:
    """The holds as an HTML table."""
    head = ("<tr><th>file</th><th class=\"num\">held (ms)</th><th class=\"num\">hash (ms)</th>"
            "<th>inside a wait</th><th>found</th></tr>")
    body = "".join(
        f'<tr data-held="{html.escape(h.name)}" data-outcome="{h.outcome}">'
        f"<td>{html.escape(h.name)}</td><td class=\"num\">{h.held_ms:.0f}</td>"
        f"<td class=\"num\">{_hash_ms(h)}</td>"
        f"<td>{html.escape(h.inside or ('-' if h.hash_ms is None else 'no'))}</td>"
        f"<td>{html.escape(OUTCOMES[h.outcome] + (', ' + h.used if h.used else ''))}</td></tr>"
        for h in found)
    return f'<table class="listed">{head}{body}</table>'
