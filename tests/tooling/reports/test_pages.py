"""The demo's run report and the release's evidence page, opened in headless
Chromium: each renders, and its timelines' bars and marks stand where the
run's numbers put them. Screenshots are kept in build/pages/.

    /usr/bin/python3 -m pytest tests/tooling/reports/test_pages.py -q
"""

from __future__ import annotations

import re
from pathlib import Path

import pytest

from tooling.disc import layout
from tooling.plans import matrix
from tooling.reports import chromium, evidence, run_page
from tests.tooling.reports import predictions
from tests.tooling.helpers import check_drawn
from tests.tooling.reports.runs import CASES
from tooling.wine.events import load_run
from tooling.wine.poses import POSES

SHOTS = layout.REPO / "build" / "pages"

pytestmark = pytest.mark.skipif(not chromium.available(), reason="chromium not installed")


def test_the_run_report_of_a_recorded_real_run(tmp_path: Path):
    """A log recorded from scripts/demo.sh's run (the disc that ships, our real
    libraries, posing as Windows 11, 32-bit build under WOW64)."""
    run = load_run(Path(__file__).parent / "fixtures" / "demo-win11-32.json")
    page = run_page.write_report(run, POSES["win11"], 32, tmp_path / "report.html")
    dom, (timeline,) = chromium.measure(page)
    check_drawn(timeline)
    starts = {r["name"]: float(r["created"]) - run.launcher_created_ms for r in run.starts}
    marks = {m["kind"]: m["ms"] for m in timeline["marks"]}
    assert marks["probe"] == pytest.approx(starts["Drassil.exe"], abs=0.01)
    assert marks["read"] == pytest.approx(starts["Drassil.exe"] + 1000, abs=0.01)
    assert marks["setup"] == pytest.approx(starts["Kestrin_64.exe"], abs=0.01)
    assert "log nothing" in dom
    chromium.screenshot(page, SHOTS / "run-report.png", height=900)


def test_the_run_report_shows_the_file_list(tmp_path: Path):
    """A run of the demo's disc, whose Launcher.exe carries its file list, traced
    by Wine (recorded by `python3 -m tooling demo` in build/demo/run.json):
    the row of listed files has a mark where each file was held and a bar
    from its hash's first read to its last, and the table says each matched."""
    run = load_run(Path(__file__).parent / "fixtures" / "demo-win11-32-listed.json")
    page = run_page.write_report(run, POSES["win11"], 32, tmp_path / "report.html")
    dom, (timeline,) = chromium.measure(page)
    check_drawn(timeline)
    zero = run.launcher_created_ms
    held = run.records("held")
    marks = [m for m in timeline["marks"] if m["lane"] == "file_list"]
    assert [(m["label"], m["kind"]) for m in marks] == [
        ("WinIo.dll ✓", "matches"), ("Ostrel.dll ✓", "matches"), ("Kestrin_64.exe ✓", "matches"),
        ("Drassil.exe ✓", "matches")]
    assert [m["ms"] for m in marks] == pytest.approx([float(r["t"]) - zero for r in held],
                                                     abs=0.01)
    assert [ms for s in timeline["spans"] for ms in (s["startMs"], s["endMs"])] == pytest.approx(
        [float(r[key]) - zero for r in held for key in ("hash_start", "hash_end")], abs=0.01)
    assert re.findall(r'<tr data-held="([^"]+)" data-outcome="(\w+)">', dom) == [
        ("WinIo.dll", "matches"), ("Ostrel.dll", "matches"), ("Kestrin_64.exe", "matches"),
        ("res\\Drassil.exe", "matches")]
    assert ">listed files<" in dom
    assert "Kestrin_64.exe held; hashed at" in dom and "inside the fixed wait after" in dom
    chromium.screenshot(page, SHOTS / "run-report-listed.png", height=900)


def test_the_evidence_page(tmp_path: Path):
    """The page from made-up image facts and the fixture runs: the matrix,
    a run that failed to happen, one that was not tried here, one timeline
    per run whose bars are the run's, and beside a run the prediction's."""
    plans = list(matrix.load())
    files = [evidence.FileInfo("Launcher.exe", 51200, "ab" * 32,
                               evidence.Signer("CN = Drivers & Utilities test signer",
                                               "CN = VORTANEX test code-signing CA")),
             evidence.FileInfo("autorun.inf", 64, "cd" * 32),
             evidence.FileInfo("res/Drassil.exe", 40960, "ef" * 32, None, "no signature")]
    by_name = {c.name: c for c in CASES}
    runs = [("win11", 32, "real-libraries"), ("win11", 64, "model-never"),
            ("win10-32bit", 32, "driver-probe-retries"), ("win10", 64, "resumed-then-fatal")]
    pose_runs = [evidence.PoseRun(name, POSES[name], bits, by_name[case].make())
                 for name, bits, case in runs]
    pose_runs[0].prediction = predictions.WIN11
    pose_runs.append(evidence.PoseRun("win7", POSES["win7"], 64, None, "no run: timed out"))
    pose_runs.append(evidence.PoseRun("win7", POSES["win7"], 32, None,
                                      not_run="not run: 32-bit Windows programs can't run"))
    listed = [evidence.Listed("WinIo.dll", 30720, "12" * 32),
              evidence.Listed("res\\Drassil.exe", 40960, "34" * 32,
                              "res\\Drassil.exe is not the file the disc was made with (…)")]
    page = evidence.write_page(evidence.Evidence("drivers-and-utilities.iso", 1234567, "0f" * 32,
                                                 "DRIVERS_UTILS", files, plans, pose_runs,
                                                 listed=listed),
                               tmp_path)
    dom, drawn = chromium.measure(page)
    timelines = [t for t in drawn if t["source"] == "run"]

    shown = re.findall(r'<tr data-label="([^"]+)" data-bits="(\d+)" data-best-ms="(\d+)" '
                       r'data-worst-ms="(\d+)">', dom)
    assert shown == [(p.label, str(p.bits), str(p.best_ms), str(p.worst_ms)) for p in plans]
    assert 'id="image-digest" class="digest">' + "0f" * 32 in dom
    assert "CN = Drivers &amp; Utilities test signer" in dom
    assert re.findall(r'<tr data-listed="([^"]+)" data-size="(\d+)" data-matches="(\w+)">'
                      r'.*?<span class="digest">(\w+)</span>', dom) == [
        ("WinIo.dll", "30720", "yes", "12" * 32), ("res\\Drassil.exe", "40960", "no", "34" * 32)]
    assert "res\\Drassil.exe is not the file the disc was made with (…)" in dom
    assert "no run: timed out" in dom and "not run: 32-bit Windows programs can't run" in dom
    assert len(timelines) == len(runs)
    for timeline, (_, _, case) in zip(timelines, runs):
        check_drawn(timeline)
        assert [(round(w["startMs"]), w["waitMs"]) for w in timeline["waits"]] == [
            (start, wait) for start, wait, _ in by_name[case].waits]
    (predicted,) = [t for t in drawn if t["source"] == "prediction"]
    check_drawn(predicted)
    branch = predictions.AT_FIRST_READ
    assert [(w["startMs"], w["waitMs"]) for w in predicted["waits"]] == [
        (s["ms"], s["wait_ms"]) for s in branch["steps"] if s["step"] == "wait"]
    assert f"{branch['title']}: Drassil:2 +1000 Kestrin_64:1 (as it ran)" in dom
    chromium.screenshot(page, SHOTS / "evidence-fixture-runs.png", start_at="runs")
