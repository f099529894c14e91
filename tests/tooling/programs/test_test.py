"""The whole test run's plan (python3 -m tooling test): a graph the runner
can run on any number of cores, the Wine suite's and the release's workers
by the cores, limits well above the slowest runs seen, and the release's
tests' arguments and status."""

from __future__ import annotations

import pytest

from tooling import stages
from tooling.programs import test

CORES = [1, 2, 3, 4, 8, 15, 16, 64]

# The slowest time each stage was seen to take (docs/machines.md: 2 cores,
# 32-bit Wine under qemu-user), in seconds; a limit must leave three times
# as much, and end before CI's 90 minutes for the whole run.
SLOWEST_S = {
    test.HOST: 167, test.FUZZ: 45, test.WIN32: 62, test.WIN64: 86, test.PREFIXES: 90,
    # Not yet timed there: three of the win32 build's targets, no slower than it.
    test.WIN32_RELEASE: 62,
    test.MADE: 3, test.TOOLING: 37, test.RELEASE: 502, test.PAGES: 22, test.E2E: 359,
    test.LEFTOVERS: 20, "clang-tidy (beside them)": 1246,
}
CI_LIMIT_S = 90 * 60


@pytest.mark.parametrize("cores", CORES)
def test_the_plan_runs_each_stage_after_what_it_needs(cores):
    assert test.plan(cores).faults() == []


def test_the_plan_is_the_same_graph_on_any_number_of_cores():
    def graph(plan: stages.Plan):
        return [tuple((s.name, s.needs) for s in stages.group(step)) for step in plan.steps]

    assert len({repr(graph(test.plan(cores))) for cores in CORES}) == 1


def test_every_stage_has_a_limit_well_above_its_slowest_run_and_below_the_whole_runs():
    plan = test.plan(2)
    assert {stage.name for stage in plan.stages()} == set(SLOWEST_S)
    for stage in plan.stages():
        assert 3 * SLOWEST_S[stage.name] <= stage.limit_s < CI_LIMIT_S, stage.name
    assert all(0 < command.limit_s < CI_LIMIT_S for command in plan.setup)


@pytest.mark.parametrize("cores,e2e,release", [
    (1, None, 2), (2, None, 2), (3, None, 2), (4, 2, 2), (6, 3, 3), (15, 7, 7), (16, 8, 8),
    (64, 8, 8),
])
def test_workers_by_the_cores(cores, e2e, release):
    assert (test.e2e_workers(cores), test.release_workers(cores)) == (e2e, release)
    (suite,) = [stage for stage in test.plan(cores).stages() if stage.name == test.E2E]
    if e2e is None:
        assert "-n" not in suite.argv
    else:
        assert suite.argv[suite.argv.index("-n") + 1] == str(e2e)


@pytest.mark.parametrize("argv,make,tests,pytest_arguments", [
    ([], True, True, []),
    (["--make-only"], True, False, []),
    (["--made"], False, True, []),
    (["--made", "-m", "not leftovers"], False, True, ["-m", "not leftovers"]),
    (["-k", "made", "--durations=0"], True, True, ["-k", "made", "--durations=0"]),
    (["-k", "x", "--made"], True, True, ["-k", "x", "--made"]),  # first only
])
def test_the_release_tests_arguments(argv, make, tests, pytest_arguments):
    assert test.release_steps(argv) == (make, tests, pytest_arguments)


@pytest.mark.parametrize("status,clean_copy,expected", [
    (0, 0, 0), (1, 0, 1), (0, 1, 1), (1, 2, 2), (2, 1, 1),
    # -k NAME left no test in one of them: that one counts as passed.
    (0, 5, 0), (5, 0, 0), (5, 1, 1), (1, 5, 1),
    (5, 5, 5),  # none in either
])
def test_the_release_tests_status(status, clean_copy, expected):
    assert test.release_status(status, clean_copy) == expected
