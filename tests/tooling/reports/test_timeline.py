"""A run's timeline as plain data and as SVG, without a browser: which
marks and fixed waits a run gives, and that each is drawn where its
numbers put it on the axis."""

from __future__ import annotations

import xml.etree.ElementTree as ElementTree

import pytest

from tooling.plans import matrix
from tests.tooling.reports.runs import CASES, Case
from tooling.reports.timeline import build_timeline, svg

SVG = "{http://www.w3.org/2000/svg}"
# The timelines place a run's waits by the launcher's plan for its Windows.
pytestmark = pytest.mark.skipif(
    not matrix.PLAN_MATRIX.is_file(),
    reason="the plans come from the host preset's plan_matrix: cmake --workflow --preset host")


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_the_timeline_of_a_run(case: Case):
    timeline = build_timeline(case.make(), 32, case.pose)
    marks = sorted(timeline.marks, key=lambda m: m.ms)
    assert [(m.kind, round(m.ms)) for m in marks] == case.marks
    assert all(m.placed == (m.kind == "read") for m in marks)
    assert [(round(w.start_ms), w.wait_ms, None if w.span_ms is None else round(w.span_ms))
            for w in timeline.waits] == case.waits
    assert any("log nothing" in note for note in timeline.notes) == case.note


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_every_mark_and_bar_is_drawn_at_its_time(case: Case):
    root = ElementTree.fromstring(svg(build_timeline(case.make(), 32, case.pose)))
    start, scale = float(root.get("data-axis-start-ms")), float(root.get("data-px-per-ms"))
    left = float(root.get("data-plot-left"))

    def at(ms: float) -> float:
        return left + (ms - start) * scale

    marks = root.findall(f"{SVG}g[@class='mark']")
    waits = root.findall(f"{SVG}g[@class='wait']")
    assert len(marks) == len(case.marks) and len(waits) == len(case.waits)
    for mark in marks:
        line = mark.find(f"{SVG}line")
        assert float(line.get("x1")) == pytest.approx(at(float(mark.get("data-ms"))), abs=0.01)
    for wait in waits:
        bar = wait.find(f"{SVG}rect[@class='wait-bar']")
        assert float(bar.get("x")) == pytest.approx(at(float(wait.get("data-start-ms"))), abs=0.01)
        assert float(bar.get("width")) == pytest.approx(float(wait.get("data-wait-ms")) * scale,
                                                        abs=0.01)
        assert 0 < float(bar.get("x")) and float(bar.get("x")) + float(bar.get("width")) <= float(
            root.get("width"))
