"""The tooling's programs that the host preset builds (tooling/native), where
CMakePresets.json's host build leaves them, found from here so that any part
of the tooling that runs one needs nothing of the others:

    host.program("plans", "plan_matrix")   # build/host/plans/plan_matrix
    host.not_built(path)                   # the line that says how to build it
"""

from __future__ import annotations

from pathlib import Path

# CMakePresets.json's binaryDir of the host preset.
HOST_BUILD = Path(__file__).resolve().parents[2] / "build" / "host"
BUILD_COMMAND = "cmake --workflow --preset host, or scripts/build.sh"


def program(*parts: str) -> Path:
    """A program of the host build, by its folder there and its name."""
    return HOST_BUILD.joinpath(*parts)


def not_built(program: Path) -> str:
    return f"{program} is not built ({BUILD_COMMAND})"
