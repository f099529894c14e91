"""A prediction held against a run: the fixture runs of tests/tooling/reports/runs.py
against hand-written predictions, each fault the comparison must catch."""

from __future__ import annotations

import copy

import pytest

from tooling.reports import prediction
from tests.tooling.reports import predictions as p
from tests.tooling.reports import runs


def with_step(branch: dict, index: int, **changes) -> dict:
    changed = copy.deepcopy(branch)
    changed["steps"][index].update(changes)
    return changed


AS_RUN = [
    # (prediction, branch, run, libraries log their calls)
    pytest.param(p.WIN11, p.AT_FIRST_READ, runs.model_at_first_read, True, id="model-at-first-read"),
    pytest.param(p.WIN11, p.NEVER, runs.model_never, True, id="model-never"),
    pytest.param(p.WIN11, p.AT_FIRST_READ, runs.real_libraries, False, id="real-libraries"),
    # The box's line breaks arrive as spaces.
    pytest.param(p.prediction("tool", p.QUORVEL_THEN_FATAL), p.QUORVEL_THEN_FATAL,
                 runs.resumed_then_fatal, True, id="resumed-then-fatal"),
]


@pytest.mark.parametrize("predicted,branch,make,logged", AS_RUN)
def test_a_run_as_predicted(predicted, branch, make, logged):
    assert prediction.problems(predicted, branch, make(), logged) == []


START = 3  # the tool's start in p.AT_FIRST_READ
FAULTS = [
    # (branch, run, what the problem says)
    pytest.param(p.NEVER, runs.model_at_first_read, "the launcher did gate os Drassil:2 +1015",
                 id="other-branch"),
    pytest.param(with_step(p.AT_FIRST_READ, START, show=1), runs.model_at_first_read,
                 "predicted (model-at-first-read) gate os Drassil:1", id="window-mode"),
    pytest.param(with_step(p.AT_FIRST_READ, START, path="D:\\Drassil.exe"),
                 runs.model_at_first_read, "Drassil:2 path", id="path"),
    pytest.param(with_step(p.AT_FIRST_READ, START, command_line="D:\\res\\Drassil.exe"),
                 runs.model_at_first_read, "Drassil:2 command line", id="unquoted-command-line"),
    pytest.param(with_step(p.AT_FIRST_READ, START, folder="D:\\res\\"),
                 runs.model_at_first_read, "Drassil:2 folder", id="folder"),
    # The setup program 1015 ms after the tool: a 2000 ms wait is missing.
    pytest.param(with_step(p.AT_FIRST_READ, 6, ms=3000), runs.model_at_first_read,
                 "Drassil:2 -> Kestrin_64:1: 1015 ms, predicted 3000 ms", id="wait-missing"),
    pytest.param(with_step(p.AT_FIRST_READ, 6, ms=100), runs.model_at_first_read,
                 "Drassil:2 -> Kestrin_64:1: 1015 ms, predicted 100 ms", id="wait-extra"),
    pytest.param(with_step(p.QUORVEL_THEN_FATAL, -2, message="Kestrin_64.exe could not be started."),
                 runs.resumed_then_fatal, "predicted message", id="fatal-text"),
]


@pytest.mark.parametrize("branch,make,says", FAULTS)
def test_a_run_otherwise_than_predicted(branch, make, says):
    found = prediction.problems(p.prediction("tool", branch), branch, make())
    assert any(says in problem for problem in found), found


def test_endings_and_exit_codes_are_held_to_the_run():
    run = runs.resumed_then_fatal()
    found = prediction.problems(p.WIN11, p.AT_FIRST_READ, run)
    assert "exit code 1, predicted 0" in found
    assert "exit code 1, the prediction's first branch says 0" in found
    assert any(problem.startswith("predicted message none") for problem in found)


def test_a_driver_that_could_not_be_resolved_was_never_called():
    lacking = p.branch("driver-at-once", [
        p.gate(), p.label(name="WIN10"), p.bits(value=32), p.call(0, "InitializeWinIo"),
        p.call(0, "GetSMBiosInfo"), p.failed(0, "WinIo.dll: GetSMBiosInfo", 127),
        {"ms": 0, "step": "resume"}, p.call(0, "InitializeWinIo"),
        p.failed(0, "WinIo.dll: GetSMBiosInfo", 127),
        p.fatal(0, "WinIo.dll: GetSMBiosInfo not found.", 127), p.end(0, 1)])
    assert prediction.trace(prediction.expected_events(lacking)) == "gate os init init box"
    assert prediction.trace(prediction.expected_events(lacking, logged_calls=False)) == "box"
    assert prediction.trace(prediction.expected_events(p.DRIVER_AT_ONCE)) == (
        "gate os init smbios shutdown Kestrin_32:1")


@pytest.mark.parametrize("predicted,model_read,driver_answers,name", [
    (p.WIN11, True, True, "model-at-first-read"),
    (p.WIN11, False, True, "model-never"),
    (p.WIN10_DRIVER, True, True, "driver-at-once"),
    (p.WIN10_DRIVER, True, "no-board", "driver-no-board"),
    (p.WIN10_DRIVER, True, False, "driver-never"),
    # Not elevated: an elevated launcher meets the gate-opens branches.
    (p.NOT_ELEVATED_WIN11, True, True, "gate-opens/model-at-first-read"),
    (p.NOT_ELEVATED_WIN11, False, True, "gate-opens/model-never"),
    (p.prediction(None, p.gate_opens(None, [p.gate(), p.end(0, 1)]), p.GATE_CLOSED), True, True,
     "gate-opens"),
])
def test_the_branch_the_run_takes(predicted, model_read, driver_answers, name):
    assert prediction.choose(predicted, model_read, driver_answers)["name"] == name


@pytest.mark.parametrize("branch,trace", [
    (p.DRIVER_NO_BOARD, "gate os init smbios +1000 smbios +2000 shutdown Kestrin_32:1"),
    (p.DRIVER_NEVER, "gate os init +1000 init +2000 Kestrin_32:1"),
])
def test_the_driver_branches_as_a_run_shows_them(branch, trace):
    assert prediction.trace(prediction.expected_events(branch)) == trace


def test_a_single_branch_is_the_choice_and_a_missing_one_is_said():
    only = p.prediction(None, p.branch("only", [p.gate(result=0x10000), p.end(0)]))
    assert prediction.choose(only, model_read=False)["name"] == "only"
    with pytest.raises(ValueError, match="no branch 'driver-never'"):
        prediction.choose(p.prediction("driver", p.DRIVER_AT_ONCE, p.DRIVER_AT_ONCE),
                          driver_answers=False)


def test_a_predicted_timeline_on_the_run_timelines_lanes():
    drawn = prediction.timeline(p.NEVER)
    assert [(m.kind, m.ms) for m in drawn.marks] == [
        ("gate", 0), ("edition", 0), ("probe", 0), ("read", 1000), ("restart", 1000),
        ("read", 3000), ("setup", 3000), ("exit", 3000)]
    assert [(w.start_ms, w.wait_ms, w.span_ms) for w in drawn.waits] == [
        (0, 1000, None), (1000, 2000, None)]
    resumed = prediction.timeline(p.QUORVEL_THEN_FATAL)
    assert [m.kind for m in resumed.marks if m.lane == "tool"] == ["probe", "probe"]
    assert [m.kind for m in resumed.marks][-2:] == ["box", "exit"]
