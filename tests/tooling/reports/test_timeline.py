"""A run's timeline as plain data, as the description the drawing reads,
and as SVG, without a browser: which marks and fixed waits a run gives,
that the preview's drawing (the host preset's timeline_svg) puts each where
its numbers say, and that a tool whose page needs the drawing says in one
line when it isn't built. The drawing's own geometry is held by its C++
tables (tests/unit/preview/TimelineTest.cpp)."""

from __future__ import annotations

import json
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from tooling import errors, processes
from tooling.disc import layout
from tooling.plans import matrix
from tests.tooling.reports import predictions
from tests.tooling.reports.runs import CASES, POSE, Case
from tooling.reports import prediction, timeline
from tooling.reports.timeline import Mark, Timeline, build_timeline, svg

SVG = "{http://www.w3.org/2000/svg}"
LIMIT_S = 60
# The timelines place a run's waits by the launcher's plan for its Windows.
pytestmark = pytest.mark.skipif(
    not matrix.PLAN_MATRIX.is_file(),
    reason="the plans come from the host preset's plan_matrix: cmake --workflow --preset host")
drawn = pytest.mark.skipif(
    not timeline.TIMELINE_SVG.is_file(),
    reason="the host preset's timeline_svg draws them: cmake --workflow --preset host")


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
def test_the_description_carries_every_number_of_the_timeline(case: Case):
    model = build_timeline(case.make(), 32, case.pose)
    described = json.loads(json.dumps(timeline.description(model, 560, "prediction")))
    assert (described["width"], described["source"]) == (560, "prediction")
    assert described["axis"] == {
        "origin_ms": model.origin_ms, "origin_text": model.origin_text,
        "caption": f"ms after time zero ({model.origin_text})"}
    assert [(m["ms"], m["lane"], m["kind"], m["label"], m["detail"], m["placed"])
            for m in described["marks"]] == [
        (m.ms, m.lane, m.kind, m.label, m.detail, m.placed) for m in model.marks]
    assert [(w["start_ms"], w["wait_ms"], w["span_ms"], w["label"])
            for w in described["waits"]] == [
        (w.start_ms, w.wait_ms, w.span_ms, w.label) for w in model.waits]


def held_to_its_numbers(drawing: str, width: int) -> tuple[list, list]:
    """The marks and waits of an SVG, each checked where its numbers put it."""
    root = ElementTree.fromstring(drawing)
    start, scale = float(root.get("data-axis-start-ms")), float(root.get("data-px-per-ms"))
    left = float(root.get("data-plot-left"))

    def at(ms: float) -> float:
        return left + (ms - start) * scale

    assert float(root.get("width")) == width
    marks = root.findall(f"{SVG}g[@class='mark']")
    waits = root.findall(f"{SVG}g[@class='wait']")
    for mark in marks:
        line = mark.find(f"{SVG}line")
        assert float(line.get("x1")) == pytest.approx(at(float(mark.get("data-ms"))), abs=0.01)
    for wait in waits:
        bar = wait.find(f"{SVG}rect[@class='wait-bar']")
        assert float(bar.get("x")) == pytest.approx(at(float(wait.get("data-start-ms"))), abs=0.01)
        assert float(bar.get("width")) == pytest.approx(float(wait.get("data-wait-ms")) * scale,
                                                        abs=0.01)
        assert 0 < float(bar.get("x")) and float(bar.get("x")) + float(bar.get("width")) <= width
    return marks, waits


@drawn
@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_every_mark_and_bar_is_drawn_at_its_time(case: Case):
    model = build_timeline(case.make(), 32, case.pose)
    for width in (1000, 560):
        marks, waits = held_to_its_numbers(svg(model, width), width)
        assert len(marks) == len(case.marks) and len(waits) == len(case.waits)
        # What the run shows, and whose it is.
        assert [(m.get("data-kind"), round(float(m.get("data-ms")))) for m in sorted(
            marks, key=lambda m: float(m.get("data-ms")))] == case.marks
        root = ElementTree.fromstring(svg(model, width))
        assert root.get("data-source") == "run"
        assert float(root.get("data-origin-ms")) == pytest.approx(model.origin_ms, abs=0.001)


@drawn
def test_a_predicted_branch_is_drawn_as_a_prediction():
    branch = predictions.QUORVEL_THEN_FATAL
    drawing = svg(prediction.timeline(branch), 560, source="prediction")
    marks, waits = held_to_its_numbers(drawing, 560)
    assert ElementTree.fromstring(drawing).get("data-source") == "prediction"
    assert [(float(w.get("data-start-ms")), int(w.get("data-wait-ms"))) for w in waits] == [
        (s["ms"], s["wait_ms"]) for s in branch["steps"] if s["step"] == "wait"]
    assert [m.get("data-kind") for m in marks if m.get("data-lane") == "box"] == ["box"]


@drawn
@pytest.mark.parametrize("with_file_list,last", [(False, "launcher ended"), (True, "its hash")])
def test_the_legend_is_the_drawings(with_file_list: bool, last: str):
    legend = timeline.legend(with_file_list)
    assert legend.startswith('<p class="legend">') and legend.endswith(f"{last}</span></p>")


@drawn
def test_a_description_the_drawing_refuses_names_its_fault():
    model = Timeline(0.0, "time zero", marks=[Mark(5, "nowhere", "probe", "Drassil.exe")])
    with pytest.raises(processes.CommandFailed, match=r"marks\[0\]\.lane: no lane nowhere"):
        svg(model)


def test_a_missing_drawing_is_the_machines_said_in_one_line(tmp_path: Path):
    missing = tmp_path / "timeline_svg"
    for draw in (lambda: svg(build_timeline(CASES[0].make(), 32, POSE), program=missing),
                 lambda: timeline.legend(program=missing)):
        with pytest.raises(timeline.NotBuilt) as raised:
            draw()
        code, reason = errors.classify(raised.value)
        assert code == errors.ENVIRONMENT
        assert reason == (f"{missing} is not built, which draws the timelines: "
                          "cmake --workflow --preset host, or scripts/build.sh")


@pytest.mark.parametrize("argv", [
    ("demo",),
    ("evidence", "--image", "IMAGE", "--out", "OUT"),
], ids=["demo", "evidence"])
def test_a_tool_whose_page_needs_the_drawing_stops_first_when_it_isnt_built(argv, tmp_path):
    """Before the run under Wine its page would show: exit code 3 and one
    line naming the build."""
    image = tmp_path / "disc.iso"
    image.write_bytes(b"")
    args = [str(image) if a == "IMAGE" else str(tmp_path / "out") if a == "OUT" else a
            for a in argv]
    missing = tmp_path / "build" / "timeline_svg"
    code = ("import pathlib, runpy, sys; import tooling.reports.timeline as t; "
            f"t.TIMELINE_SVG = pathlib.Path({str(missing)!r}); "
            f"sys.argv = ['tooling', *{args!r}]; "
            "runpy.run_module('tooling', run_name='__main__', alter_sys=True)")
    result = processes.run([sys.executable, "-B", "-c", code], cwd=layout.REPO, timeout=LIMIT_S,
                           check=False)
    assert result.returncode == errors.ENVIRONMENT, result.output
    assert result.stderr.strip().splitlines() == [
        f"{argv[0]}: {missing} is not built, which draws the timelines: "
        "cmake --workflow --preset host, or scripts/build.sh"], result.output
    assert result.stdout == "" and not (tmp_path / "out").exists()
