"""Shared set-up for the end-to-end suite: one X display and the Wine
prefixes for the whole session (tools/launcher_run.py's Stage), and the
three ways the launcher runs:

  x64    the 64-bit launcher on 64-bit Windows
  wow64  the 32-bit launcher on 64-bit Windows (the build that ships, where
         it mostly runs); its prefix always has SysWOW64
  x86    the 32-bit launcher on 32-bit Windows (a 32-bit-only prefix)

Everything comes from the win32 and win64 presets' folders (scripts/build.sh
or scripts/test.sh builds them); prefixes live in build/wine-e2e, scratch
discs in build/e2e-work.

Where this machine can't run 32-bit Windows programs at all, every row that
needs one (the 32-bit build's, and the 32-bit Ostrel.dll's) is skipped with
the reason, and the summary says how many.
"""

import os
import shutil
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tools"))

sys.path.insert(0, str(REPO / "release"))

import disc  # noqa: E402
import disc_image  # noqa: E402
import launcher_run as lr  # noqa: E402
import wine_prefix as wp  # noqa: E402

WORK = REPO / "build" / "e2e-work"


@dataclass(frozen=True)
class Kind:
    name: str
    launcher_build: str  # which build's Launcher.exe and libraries
    prefix_arch: str     # "win64" or "win32"
    program_bits: int    # the stand-ins the disc carries; 0: as the shipped disc has them

    @property
    def launcher_bits(self) -> int:
        """Also the registry view the launcher reads."""
        return 64 if self.launcher_build == "win64" else 32

    def doubles(self) -> Path:
        return disc.build_dir(self.launcher_build) / "e2e" / "doubles"

    def programs(self) -> dict:
        if not self.program_bits:
            return {name: disc.stand_in(bits) for name, bits in disc.PROGRAM_BITS.items()}
        return {name: disc.stand_in(self.program_bits) for name in disc.PROGRAM_BITS}


KINDS = {k.name: k for k in [
    # Hiding SysWOW64 from the 64-bit launcher breaks 32-bit programs, so
    # everything it starts is 64-bit.
    Kind("x64", "win64", "win64", 64),
    Kind("wow64", "win32", "win64", 0),
    Kind("x86", "win32", "win32", 32),
]}


def _needs_32bit(item) -> bool:
    params = getattr(item, "callspec", None)
    params = params.params if params else {}
    kind = params.get("kind")
    return (isinstance(kind, Kind) and (kind.launcher_bits == 32 or kind.program_bits != 64)
            or params.get("build") == "win32")


def pytest_collection_modifyitems(config, items):
    if problem := wp.wine32_problem():
        skip = pytest.mark.skip(reason=f"32-bit Windows programs can't run here: {problem}")
        for item in items:
            if _needs_32bit(item):
                item.add_marker(skip)


def pytest_terminal_summary(terminalreporter):
    skipped = [report for report in terminalreporter.stats.get("skipped", [])
               if "32-bit Windows programs can't run here" in str(report.longrepr)]
    if skipped:
        terminalreporter.write_line(
            f"{len(skipped)} rows of the 32-bit build, the one that ships, did not run: "
            f"32-bit Windows programs can't run here: {wp.wine32_problem()}", yellow=True, bold=True)


@pytest.fixture(scope="session")
def stage():
    with lr.Stage(REPO / "build" / "wine-e2e") as s:
        yield s


@pytest.fixture
def work(request):
    """A fresh scratch folder named after the test."""
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in request.node.name)
    folder = WORK / name
    if folder.exists():
        # A disc extracted from an image has read-only folders.
        shutil.rmtree(folder, onerror=lambda retry, path, _: (
            os.chmod(os.path.dirname(path), 0o755), retry(path)))
    folder.mkdir(parents=True)
    return folder


@pytest.fixture(scope="session")
def signed_image():
    """A disc image made as scripts/release.sh makes one, test-signed."""
    work = WORK / "release"
    out = work / disc_image.IMAGE_NAME
    disc_image.make_release(work, out)
    return out
