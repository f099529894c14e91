"""What every page test holds a timeline to, as Chromium laid it out
(tooling/reports/chromium.py measures it)."""

from __future__ import annotations

import pytest


def check_drawn(timeline: dict) -> None:
    """Every mark and bar stands where its number puts it on the axis."""
    def at(ms: float) -> float:
        return timeline["plotLeft"] + (ms - timeline["axisStartMs"]) * timeline["pxPerMs"]

    assert timeline["width"] > 0 and timeline["height"] > 0
    for mark in timeline["marks"]:
        assert mark["x"] == pytest.approx(at(mark["ms"]), abs=0.6), mark
        assert mark["height"] > 0, mark
    for wait in timeline["waits"]:
        assert wait["x"] == pytest.approx(at(wait["startMs"]), abs=0.6), wait
        assert wait["width"] == pytest.approx(wait["waitMs"] * timeline["pxPerMs"], abs=0.6)
        assert wait["height"] > 0
        if wait["spanMs"] is not None:
            assert wait["spanWidth"] == pytest.approx(wait["spanMs"] * timeline["pxPerMs"],
                                                      abs=0.6)
    for span in timeline.get("spans", []):
        # Its outline may widen a bar by a pixel.
        assert span["x"] == pytest.approx(at(span["startMs"]), abs=1.1), span
        assert span["width"] == pytest.approx(
            (span["endMs"] - span["startMs"]) * timeline["pxPerMs"], abs=1.1), span
