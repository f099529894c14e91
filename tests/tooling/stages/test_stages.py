"""The runner of the test stages (tooling/stages.py), with stand-in stages
(shell scripts) run by a program of its own (plans.py): side by side on
enough cores and one after another below, the logs shown whole, a failed
stage failing the run, the table's format, and nothing the run started left
after any way out of it, Wine's servers of its prefixes included."""

from __future__ import annotations

import json
import os
import re
import signal
import sys
from pathlib import Path

import pytest

from tooling import errors, processes, stages
from tests.tooling.helpers import alive, ctrl_c_as_in_a_terminal, fake_program, wait_for

REPO = Path(__file__).resolve().parents[3]
# A stand-in ends in well under a second; the limit is for a runner that
# would wait for the wrong thing.
LIMIT_S = 60
RUN_LIMIT_S = 300


def sh(name: str, script: str, limit_s: float = LIMIT_S, needs: tuple[str, ...] = ()) -> dict:
    return {"name": name, "argv": ["sh", "-c", script], "limit_s": limit_s, "needs": list(needs)}


def beside(script: str) -> dict:
    return {"stage": sh("beside (them)", script), "heading": "beside (the stages)",
            "log": "build/beside.log"}


def write_plan(tmp_path: Path, steps: list, cores: int, **more) -> list[str]:
    root = tmp_path / "root"
    root.mkdir(exist_ok=True)
    plan = tmp_path / "plan.json"
    plan.write_text(json.dumps({"root": str(root), "cores": cores, "steps": steps, **more}))
    return [sys.executable, "-m", "tests.tooling.stages.plans", str(plan)]


def run_plan(tmp_path: Path, steps: list, cores: int, **more) -> processes.Result:
    return processes.run(write_plan(tmp_path, steps, cores, **more), cwd=REPO,
                         timeout=RUN_LIMIT_S, check=False)


def table(stdout: str) -> list[tuple[str, bool]]:
    """The closing table's rows, (name, failed) in their order; it must be
    the last thing said, after an empty line."""
    lines = stdout.rstrip("\n").split("\n")
    heads = [i for i, line in enumerate(lines) if line.startswith("Stage times (total ")]
    assert heads, stdout
    head = heads[-1]
    assert lines[head - 1] == "" and re.fullmatch(r"Stage times \(total \d+ min \d+ s\):", lines[head])
    rows = []
    for line in lines[head + 1:]:
        found = re.fullmatch(r"  (.{28}|.{29,}?) +\d+ s(  FAILED)?", line)
        assert found, f"not a row: {line!r}"
        rows.append((found.group(1).rstrip(), bool(found.group(2))))
    return rows


def shown(stdout: str, name: str) -> str:
    """What follows the heading of stage `name`, to the next heading or the table."""
    found = re.search(rf"^== {re.escape(name)}\n(.*?)(?=^== |^\nStage times)",
                      stdout, re.S | re.M)
    assert found, stdout
    return found.group(1)


@pytest.mark.parametrize("rows,total_s,text", [
    pytest.param([("install", 0.2, 0), ("win32: build and checks", 22, 0),
                  ("release: tests", 91.4, 0), ("killed programs' leftovers", 17.6, 0),
                  ("clang-tidy (beside them)", 151, 0)], 157.4,
                 "Stage times (total 2 min 37 s):\n"
                 "  install                         0 s\n"
                 "  win32: build and checks        22 s\n"
                 "  release: tests                 91 s\n"
                 "  killed programs' leftovers     18 s\n"
                 "  clang-tidy (beside them)      151 s", id="a-run-as-the-shell-printed-it"),
    pytest.param([("end to end under Wine", 202, 1), ("fuzz (5 s a target)", 30, 0)], 232,
                 "Stage times (total 3 min 52 s):\n"
                 "  end to end under Wine         202 s  FAILED\n"
                 "  fuzz (5 s a target)            30 s", id="failed"),
    pytest.param([("a stage whose name is longer than the column", 3, 130)], 59.4,
                 "Stage times (total 0 min 59 s):\n"
                 "  a stage whose name is longer than the column    3 s  FAILED",
                 id="long-name-not-cut"),
    pytest.param([("clang-tidy (beside them)", 12345, 0)], 12345,
                 "Stage times (total 205 min 45 s):\n"
                 "  clang-tidy (beside them)     12345 s", id="wide-time"),
    pytest.param([], 60, "Stage times (total 1 min 0 s):", id="nothing-ended"),
])
def test_the_table(rows, total_s, text):
    built = stages.Table()
    for row in rows:
        built.add(*row)
    assert built.text(total_s) == text


def stage(name: str, needs: tuple[str, ...] = ()) -> stages.Stage:
    return stages.Stage(name, ("true",), 1, needs)


@pytest.mark.parametrize("steps,beside_needs,faults", [
    pytest.param([stages.Together((stage("a"), stage("b"))), stage("c", ("a", "b")),
                  stages.Together((stage("d", ("c",)), stage("e", ("a",))))], (), [], id="good"),
    pytest.param([stages.Together((stage("a"), stage("b", ("a",))))], (),
                 ["'b' runs beside 'a', which it needs"], id="beside-its-need"),
    pytest.param([stage("b", ("a",)), stage("a")], (),
                 ["'b' runs before 'a', which it needs"], id="before-its-need"),
    pytest.param([stage("a", ("z",))], (), ["'a' needs 'z', which no stage is"], id="unknown-need"),
    pytest.param([stage("a"), stages.Together((stage("b"), stage("a")))], (),
                 ["two stages are called 'a'"], id="two-of-a-name"),
    pytest.param([stage("build/a"), stage("")], (),
                 ["'build/a' can't name a log file", "'' can't name a log file"], id="bad-log-names"),
    pytest.param([stage("a")], ("a",), ["'t' starts first, so it can need nothing"],
                 id="beside-needs"),
])
def test_a_plan_that_would_run_wrong_is_found(steps, beside_needs, faults):
    plan = stages.Plan(tuple(steps), beside=stages.Beside(stage("t", beside_needs), "t", "t.log"))
    assert plan.faults() == faults
    if faults:
        with pytest.raises(ValueError, match="a plan that can't run"):
            stages.run(plan, root=Path("/nonexistent"), cores=4)


def rendezvous(me: str, other: str) -> str:
    """A stage that ends only once the other has started: side by side,
    both end; one after another, the first waits until its limit."""
    return (f"echo {me}: before; touch {me}.here; "
            f"until [ -e {other}.here ]; do sleep 0.01; done; echo {me}: after")


@pytest.mark.parametrize("cores", [4, 15])
def test_side_by_side_on_four_cores_or_more_each_log_shown_whole(tmp_path, cores):
    steps = [[sh("a", rendezvous("a", "b")), sh("b", rendezvous("b", "a"))],
             sh("c", "[ -e a.here ] && [ -e b.here ] && echo c: after both", needs=("a", "b"))]
    result = run_plan(tmp_path, steps, cores)
    assert result.returncode == 0, result.output
    for name in ("a", "b"):
        assert shown(result.stdout, name) == f"{name}: before\n{name}: after\n"
        log = tmp_path / "root" / "build" / "stages" / f"{name}.log"
        assert log.read_text() == f"{name}: before\n{name}: after\n"
    assert shown(result.stdout, "c") == "c: after both\n"
    rows = table(result.stdout)
    assert sorted(rows[:2]) == [("a", False), ("b", False)] and rows[2:] == [("c", False)]


@pytest.mark.parametrize("cores", [1, 2, 3])
def test_one_after_another_below_four_cores_in_the_plans_order(tmp_path, cores):
    names = ["a", "b", "c", "d"]

    def recorded(name: str) -> str:
        return f"echo start {name} >> events; echo {name} says; sleep 0.1; echo end {name} >> events"

    steps = [[sh(n, recorded(n)) for n in names[:3]], sh("d", recorded("d"))]
    result = run_plan(tmp_path, steps, cores)
    assert result.returncode == 0, result.output
    events = (tmp_path / "root" / "events").read_text().split("\n")[:-1]
    assert events == [f"{word} {name}" for name in names for word in ("start", "end")]
    for name in names:
        assert shown(result.stdout, name) == f"{name} says\n"  # the heading first, then its output
    assert table(result.stdout) == [(name, False) for name in names]
    assert list((tmp_path / "root" / "build" / "stages").iterdir()) == []


def ran(name: str, status: int = 0, limit_s: float = LIMIT_S) -> dict:
    """A stage that leaves NAME.ran behind and ends with `status`."""
    return sh(name, f"echo {name} ran; touch {name}.ran; exit {status}", limit_s)


PIDS = "sleep 600 & echo $$ $! > {}.pids; wait"


@pytest.mark.parametrize("cores,steps,setup,status,rows,never", [
    pytest.param(2, [[ran("a"), ran("b", 3), ran("c")], ran("d")], [], 3,
                 [("a", False), ("b", True)], ["c", "d"], id="few-cores-a-group-stops-at-once"),
    pytest.param(4, [[ran("a"), ran("b", 3), ran("c")], ran("d")], [], 3,
                 [("a", False), ("b", True), ("c", False)], ["d"],
                 id="side-by-side-the-group-ends-then-stops"),
    pytest.param(4, [[ran("a", 2), ran("b", 3)], ran("d")], [], None,
                 [("a", True), ("b", True)], ["d"], id="side-by-side-two-fail"),
    pytest.param(15, [[ran("a"), ran("b")], ran("d", 5), ran("e")], [], 5,
                 [("a", False), ("b", False), ("d", True)], ["e"], id="a-lone-stage"),
    pytest.param(4, [ran("a")], [ran("s", 6)], 6, [], ["a"], id="a-setup-command"),
    pytest.param(2, [sh("slow", PIDS.format("slow"), limit_s=1), ran("e")], [], errors.FAILED,
                 [("slow", True)], ["e"], id="over-its-limit"),
    pytest.param(4, [[{"name": "gone", "argv": ["no-such-program-here"], "limit_s": LIMIT_S},
                      ran("b")], ran("e")], [], stages.NOT_STARTED,
                 [("gone", True), ("b", False)], ["e"], id="a-program-that-is-not-there"),
])
def test_a_failed_stage_fails_the_run_and_ends_the_one_beside(tmp_path, cores, steps, setup,
                                                              status, rows, never):
    result = run_plan(tmp_path, steps, cores, setup=setup, beside=beside(PIDS.format("beside")))
    root = tmp_path / "root"
    assert (result.returncode == status) if status else result.returncode in (2, 3), result.output
    got = table(result.stdout)
    assert sorted(got) == sorted(rows) if cores >= 4 else got == rows
    assert not any((root / f"{name}.ran").exists() for name in never)
    for name in ("beside", "slow"):
        if (root / f"{name}.pids").exists():
            assert not any(alive(int(pid)) for pid in (root / f"{name}.pids").read_text().split())
    if "slow" in result.stdout:
        assert "slow: did not end within 1 s; its processes were ended" in result.stdout
    if setup:
        assert not (root / "beside.pids").exists()
        assert "s ran" not in result.output  # its standard output is dropped
        assert "s: failed (6)" in result.stdout


def test_the_beside_stage_starts_after_the_setup_at_the_lowest_priority_and_ends_last(tmp_path):
    facts = ("[ -e set.up ] && echo after the setup; "
             "echo niceness $(nice); cat /proc/self/autogroup 2>/dev/null || echo nice 19; "
             "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo a session of its own; "
             "touch beside.here")
    steps = [[sh("a", "until [ -e beside.here ]; do sleep 0.01; done; echo a ran beside it"),
              sh("b", "true")]]
    setup = [sh("configure", "touch set.up; echo dropped; echo shown >&2")]
    result = run_plan(tmp_path, steps, 4, setup=setup, beside=beside(facts),
                      rows=[["install", 7, 0]], before_s=7)
    assert result.returncode == 0, result.output
    said = shown(result.stdout, "beside (the stages)")
    assert re.fullmatch(r"after the setup\nniceness 19\n(/autogroup-\d+ )?nice 19\n"
                        r"a session of its own\n", said), said
    assert "dropped" not in result.stdout and "shown" in result.stderr
    assert shown(result.stdout, "a") == "a ran beside it\n"
    rows = table(result.stdout)
    assert rows[0] == ("install", False) and rows[-1] == ("beside (them)", False)
    assert sorted(rows[1:3]) == [("a", False), ("b", False)]


def prefix(folder: Path) -> Path:
    folder.mkdir(parents=True)
    (folder / "system.reg").write_text("WINE REGISTRY Version 2\n")
    return folder


LEAVES = "setsid sleep 600 & echo $! > {name}.left; "


@pytest.mark.parametrize("way", ["the-end", "a-failure", "ctrl-c", "sigterm"])
def test_nothing_the_run_started_outlives_it_and_wine_of_its_prefixes_is_stopped(tmp_path, way):
    """Stages in their groups, what they left in sessions of their own, the
    stage beside them; Wine's servers of the prefixes in build/wine told to
    end and what names those prefixes killed, another prefix's left alone."""
    root = tmp_path / "root"
    wine = root / "build" / "wine"
    prefixes = [prefix(wine / "demo"), prefix(wine / "made" / "win64")]
    wineserver = fake_program(tmp_path / "bin", "wineserver",
                              f'echo "$WINEPREFIX $*" >> {tmp_path}/wineserver.log\n')
    elsewhere = prefix(tmp_path / "elsewhere")
    strays = [processes.start(["sleep", "600"], env=dict(os.environ, WINEPREFIX=str(p)))
              for p in (prefixes[0], elsewhere)]
    waits = way in ("ctrl-c", "sigterm")
    ending = PIDS if waits else "echo $$ > {}.pids"
    steps = [[sh("leaves", LEAVES.format(name="leaves") + ending.format("leaves")),
              sh("other", PIDS.format("other") if waits else
                 f"echo $$ > other.pids; exit {2 if way == 'a-failure' else 0}")]]
    beside_script = LEAVES.format(name="beside") + (
        "echo $$ > beside.pids" if way == "the-end" else PIDS.format("beside"))
    argv = write_plan(tmp_path, steps, 4, beside=beside(beside_script), wineserver=str(wineserver))
    with open(tmp_path / "out", "w+") as out, open(tmp_path / "err", "w+") as err:
        with ctrl_c_as_in_a_terminal():
            runner = processes.start(argv, cwd=REPO, stdout=out, stderr=err)
        started = [int(pid) for name in ("leaves", "other", "beside")
                   for pid in wait_for(root / f"{name}.pids").split()]
        started += [int(wait_for(root / f"{name}.left")) for name in ("leaves", "beside")]
        if waits:
            os.kill(runner.pid, signal.SIGINT if way == "ctrl-c" else signal.SIGTERM)
        code = runner.wait(RUN_LIMIT_S)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    assert code == {"the-end": 0, "a-failure": 2}.get(way, errors.INTERRUPTED), stdout + stderr
    table(stdout)
    if waits:
        assert f"test: interrupted ({'Ctrl-C' if way == 'ctrl-c' else 'SIGTERM'})" in stderr
    assert [pid for pid in started if alive(pid)] == []
    assert strays[0].wait(30) == -signal.SIGKILL
    assert strays[1].poll() is None, "a process of a prefix elsewhere was killed"
    strays[1].end()
    told = (tmp_path / "wineserver.log").read_text().splitlines()
    assert sorted(told) == sorted(f"{p} -k" for p in prefixes)
