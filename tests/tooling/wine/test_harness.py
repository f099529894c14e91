"""What the harness makes of a run that Wine itself failed to start."""

import pytest

from tooling.wine import harness

LOADER_FAILED = "wine: could not load kernel32.dll, status c0000135\n"
CRASHED = "wine: Unhandled page fault on read access to 00000000 at address 0040100A\n"


@pytest.mark.parametrize("exit_code,said,wines", [
    (53, LOADER_FAILED, True),                      # Wine's loader never reached the launcher
    (1, "wineserver: could not save registry\n", False),  # the launcher's own fatal end
    (0, "", False),
    (None, LOADER_FAILED, False),                   # ended at the time limit: the run says so
    (0xC0000005, CRASHED, False),                   # a crash of ours stays ours
    (5, "fixme:heap:some_call stub\n", False),      # an odd code without Wine's word
])
def test_wine_failures_are_told_apart_from_the_launchers(exit_code, said, wines):
    assert harness.wine_failed_to_run(exit_code, said) is wines
