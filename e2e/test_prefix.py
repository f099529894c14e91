"""A Wine prefix that can't start 32-bit programs, as one made before they
ran on this machine is (an empty syswow64), is found and made again."""

import shutil

import pytest

import wine_prefix as wp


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
