"""The evidence page's runs under Wine, for one of the demo's poses: both
builds run and are as expected; and where 32-bit Windows programs can't
run, the page still appears, its 32-bit rows marked as not run with the
reason."""

from __future__ import annotations

import pytest

from tooling.wine import prefix as wp
from tooling.wine.poses import POSES
from tooling.reports import evidence

NO_32BIT = "its binfmt_misc entry for qemu-user is disabled (as this test pretends)"


@pytest.mark.parametrize("wine32", ["", NO_32BIT], ids=["both-builds", "no-32-bit-programs"])
def test_the_evidence_page_with_runs(wine32, signed_image, stage, work):
    if not wine32 and wp.wine32_problem():
        pytest.skip(f"32-bit Windows programs can't run here: {wp.wine32_problem()}")
    found = evidence.gather(signed_image, work / "out", work / "evidence", wine32_problem=wine32,
                            stage=stage, poses={"win11": POSES["win11"]})
    page = evidence.write_page(found, work / "out").read_text(encoding="utf-8")

    assert found.failed_runs() == []
    assert [(r.bits, r.run is not None) for r in found.runs] == [(32, not wine32), (64, True)]
    assert (work / "out" / "runs" / "win11-build64.json").is_file()
    if wine32:
        assert found.runs[0].not_run.endswith(NO_32BIT)
        assert NO_32BIT in page
