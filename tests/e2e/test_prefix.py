"""The Wine prefix: one that can't start 32-bit programs, as one made before
they ran on this machine is (an empty syswow64), is found and made again;
and a Windows program past its time limit leaves nothing running."""

import shutil

import pytest

from tooling import processes
from tooling.disc import layout
from tooling.wine import harness
from tooling.wine import prefix as wp


@pytest.mark.skipif(wp.wine32_problem() is not None, reason="needs 32-bit Windows programs")
def test_a_prefix_with_an_empty_syswow64_is_made_again(stage):
    prefix = stage.prefix("win64")
    prefix.stop()
    syswow64 = prefix.windows_dir / "syswow64"
    shutil.rmtree(syswow64)
    syswow64.mkdir()
    assert prefix.runs_32bit() is not None

    said = []
    prefix.ensure(say=said.append)

    assert len(said) == 1 and "made again" in said[0], said
    assert prefix.runs_32bit() is None


def test_a_timed_out_wine_command_leaves_no_process_behind(stage, work):
    """A Windows program that outlives its limit is ended with everything
    Wine started for it."""
    prefix = stage.prefix("win64")
    marker = harness.new_marker()
    lingering = work / "Lingering.exe"
    shutil.copyfile(layout.stand_in(64), lingering)
    with pytest.raises(processes.CommandTimedOut):
        prefix.output([str(lingering)], timeout=3,
                      env={harness.RUN_MARKER: marker, "STANDIN_LINGER_MS": "600000",
                           "STANDIN_MBMODEL": "none",
                           "STANDIN_LOG": wp.windows_path(work / "events.log")})
    assert harness.processes_marked(marker) == []
