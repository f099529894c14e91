"""Shared set-up for the end-to-end suite: one Wine prefix and one X display
for the whole run, and the paths of what the build made.

Paths come from the environment (ctest sets them) or default to the win64
preset's folders:
  E2E_LAUNCHER     Launcher.exe under test        (dist/win64/Launcher.exe)
  E2E_REAL_OSTREL  our real Ostrel.dll            (dist/win64/Ostrel.dll)
  E2E_DOUBLES_DIR  test doubles and stub programs (build/win64/e2e/doubles)
  E2E_PREFIX       the Wine prefix, reused        (build/win64/e2e-prefix)
  E2E_WORK_DIR     scratch disc folders           (build/win64/e2e/work)
  E2E_BOX_READER   reads a message box's text     (build/win64/sample-disc/MessageBoxReader.exe)
"""

import os
import shutil
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tools"))

import wine_prefix as wp  # noqa: E402


def _path(variable: str, default: str) -> Path:
    return Path(os.environ.get(variable) or REPO / default).resolve()


LAUNCHER = _path("E2E_LAUNCHER", "dist/win64/Launcher.exe")
REAL_OSTREL = _path("E2E_REAL_OSTREL", "dist/win64/Ostrel.dll")
DOUBLES = _path("E2E_DOUBLES_DIR", "build/win64/e2e/doubles")
PREFIX = _path("E2E_PREFIX", "build/win64/e2e-prefix")
WORK = _path("E2E_WORK_DIR", "build/win64/e2e/work")
BOX_READER = _path("E2E_BOX_READER", "build/win64/sample-disc/MessageBoxReader.exe")


@pytest.fixture(scope="session")
def display():
    with wp.Xvfb() as x:
        yield x.display


@pytest.fixture(scope="session")
def wine(display):
    for needed in (LAUNCHER, DOUBLES / "WinIo.dll", DOUBLES / "stub_program.exe", BOX_READER):
        if not needed.exists():
            pytest.fail(f"{needed} is missing: build the win64 preset first")
    prefix = wp.Prefix(PREFIX)
    syswow64 = wp.SysWow64(prefix)
    syswow64.restore()  # after an interrupted run
    # A wineserver left from elsewhere would keep its own display.
    if prefix.path.exists():
        prefix.stop()
    prefix.ensure()
    try:
        yield prefix
    finally:
        prefix.stop()
        syswow64.restore()


@pytest.fixture(scope="session")
def syswow64(wine):
    return wp.SysWow64(wine)


@pytest.fixture
def work(request):
    """A fresh scratch folder named after the test."""
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in request.node.name)
    folder = WORK / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    return folder
