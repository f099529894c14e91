"""Shared set-up for the end-to-end suite: one X display and the Wine
prefixes for the whole session (tooling/wine/harness.py's Stage), for the three
ways the launcher runs (tests/e2e/kinds.py: x64, wow64, x86); on several workers
(pytest -n), a display and prefixes of each worker's own.

Everything comes from the win32 and win64 presets' folders (scripts/build.sh
or scripts/test.sh builds them); prefixes live in build/wine, scratch discs
in build/e2e-work.

Where this machine can't run 32-bit Windows programs at all, every row that
needs one (the 32-bit build's, and the 32-bit Ostrel.dll's) is skipped with
the reason, and the summary says how many.
"""

import os
import shutil

import pytest

from tooling.disc import layout
from tests.e2e.kinds import Kind
from tooling.release import make
from tooling.wine import harness
from tooling.wine import prefix as wp

WORK = layout.REPO / "build" / "e2e-work"
RELEASE_TESTS_IMAGE = layout.REPO / "build" / "release-test" / "release" / layout.IMAGE_NAME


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
def stage(request):
    # What befell a prefix (a stalled making begun again, say) shows in the
    # log as it happens, also of a row that passes: it tells a slow row's time.
    capture = request.config.pluginmanager.getplugin("capturemanager")

    def say(line: str) -> None:
        with capture.global_and_fixture_disabled():
            print(f"\n{line}", flush=True)

    # Each worker of a suite run on several has prefixes of its own: a row
    # poses its prefix as the Windows it needs.
    worker = os.environ.get("PYTEST_XDIST_WORKER")
    with harness.Stage(root=harness.PREFIXES / f"e2e-{worker}" if worker else None,
                       say=say) as s:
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
    """A disc image made as scripts/release.sh makes one, test-signed: the
    release tests' (scripts/test.sh makes it first), else one of its own."""
    if RELEASE_TESTS_IMAGE.is_file():
        return RELEASE_TESTS_IMAGE
    own = f"release-{os.environ.get('PYTEST_XDIST_WORKER', 'main')}"
    release = make.make_release(WORK / own, WORK / f"{own}-work", runs=False)
    return release.image
