"""The launcher's holds of its listed files in a run, judged against what
the run did: matched (loaded or started while held), refused, or let go."""

from __future__ import annotations

from pathlib import Path

import pytest

from tooling.plans import matrix
from tooling.reports import file_list_row
from tests.tooling.reports.runs import POSE, Log, gate_and_edition
from tooling.reports.timeline import build_timeline
from tooling.wine.events import load_run

pytestmark = pytest.mark.skipif(
    not matrix.PLAN_MATRIX.is_file(),
    reason="the plans come from the host preset's plan_matrix: cmake --workflow --preset host")

DIFFERS = "Kestrin_64.exe is not the file the disc was made with. Windows error 577"


def probe_begun() -> Log:
    """WinIo.dll held and loaded, Ostrel.dll held (its load untraced), the
    setup program held from the probe's start and hashed inside the tool's
    wait, the tool held and hashed before its start, which loads it in its
    own process."""
    log = Log()
    log.held(30, "WinIo.dll", (31, 32))
    log.loaded(35, "WinIo.dll")
    gate_and_edition(log)
    log.held(50, "Ostrel.dll", (51, 52))
    log.held(55, "Kestrin_64.exe", (70, 90))
    log.held(56, "res\\Drassil.exe", (57, 58))
    log.start(60, "Drassil.exe", 2, model_after=150)
    log.loaded(61, "Ostrel.dll", pid=log.pid)
    return log


def outcomes(log: Log, **ending) -> list[tuple]:
    run = log.run(**ending)
    return [(h.name, round(h.held_ms), round(h.hash_ms), h.inside, h.outcome, h.used)
            for h in file_list_row.held_files(run, build_timeline(run, 32, POSE))]


def test_a_hold_matched_where_the_launcher_used_the_file_while_it_held_it():
    log = probe_begun()
    log.start(1075, "Kestrin_64.exe", 1)
    assert outcomes(log, ended=1200) == [
        ("WinIo.dll", 30, 1, None, "matches", "loaded"),
        # Loaded only in another process: not by the launcher.
        ("Ostrel.dll", 50, 1, None, "unused", ""),
        ("Kestrin_64.exe", 55, 20, "after res\\Drassil.exe start 1 at 60 ms", "matches",
         "started"),
        ("res\\Drassil.exe", 56, 1, None, "matches", "started"),
    ]


def test_a_hold_refused_as_the_message_says():
    assert [row[4] for row in outcomes(probe_begun(), ended=1200, exit_code=1,
                                       boxes=[(1100, DIFFERS)])] == [
        "matches", "unused", "differs", "matches"]


def test_a_hash_on_another_thread_is_told():
    log = Log()
    log.held(55, "Kestrin_64.exe", (70, 90), reader=252)
    run = log.run(ended=1200)
    (held,) = file_list_row.held_files(run, build_timeline(run, 32, POSE))
    assert "(2 reads on thread 252, not the holding thread 248)" in file_list_row.describe(held)


def test_the_summary_names_each_file_once():
    log = probe_begun()
    log.held(1070, "res\\Drassil.exe", (1071, 1072))
    log.start(1075, "Drassil.exe", 2, model_after=150)
    run = log.run(ended=3000, exit_code=1, boxes=[(2900, DIFFERS)])
    found = file_list_row.held_files(run, build_timeline(run, 32, POSE))
    assert file_list_row.summary(found) == (
        "6 files listed, 4 checked here: WinIo.dll matches the file list; Ostrel.dll never "
        "loaded or started; Kestrin_64.exe is not the file the disc was made with; "
        "res\\Drassil.exe matches the file list (held 2 times)")
    assert file_list_row.summary([]) == "6 files listed; the launcher held none of them"


def test_wines_clock_and_the_logs_agree_in_a_recorded_run():
    """In a run the demo recorded, Wine's tick count read as the log's clock
    (tooling/wine/file_trace.py) puts each program's load of its own file just after
    Windows created its process, and the hold that let it start before."""
    run = load_run(Path(__file__).parent / "fixtures" / "demo-win11-32-listed.json")
    for start in run.starts:
        created = float(start["created"])
        (own,) = [float(r["t"]) for r in run.records("loaded") if r["pid"] == start["pid"]]
        assert 0 < own - created < 1000, start["name"]
        assert any(created - 5000 < float(r["t"]) < created for r in run.records("held")
                   if r["name"].endswith(start["name"])), start["name"]
