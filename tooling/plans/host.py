"""The tooling's programs that the host preset builds (tooling/native), where
CMakePresets.json's host build leaves them (tooling/native/CMakeLists.txt),
found from here so that any part of the tooling that runs one needs nothing
of the others:

    host.program("plan_matrix")   # build/host/tooling/plan_matrix
    host.not_built(path)          # the line that says how to build it
"""

from __future__ import annotations

from pathlib import Path

# CMakePresets.json's binaryDir of the host preset.
HOST_BUILD = Path(__file__).resolve().parents[2] / "build" / "host"
BUILD_COMMAND = "cmake --workflow --preset host, or scripts/build.sh"


def program(name: str) -> Path:
    """A program of tooling/native in the host build, by its name."""
    return HOST_BUILD / "tooling" / name


def not_built(program: Path) -> str:
    return f"{program} is not built ({BUILD_COMMAND})"
