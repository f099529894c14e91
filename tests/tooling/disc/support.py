"""What the release's tests share: the test-signed release that
scripts/test-release.sh made in build/release-test, and the disc check run
as the disc engineer runs it."""

from __future__ import annotations

import sys
from pathlib import Path

from tooling import processes
from tooling.disc import layout

WORK = layout.REPO / "build" / "release-test"
RELEASE = WORK / "release"
ISO = RELEASE / layout.IMAGE_NAME
CHECK_LIMIT_S = 300
# The vendor's program that comes signed with the vendor's own key.
VENDOR_SIGNED = "utilities/Kestrin Monitor.exe"


def check(disc_path: Path, *cas: Path, built: Path | None = layout.dist_dir(layout.SHIPPED_BUILD),
          plan_matrix: Path | None = None) -> processes.Result:
    """python3 -m tooling disc_check on `disc_path`; its output and exit code."""
    command = [sys.executable, "-B", "-m", "tooling", "disc_check", str(disc_path)]
    command += [f"--ca={ca}" for ca in cas]
    if built:
        command.append(f"--built={built}")
    if plan_matrix:
        command.append(f"--plan-matrix={plan_matrix}")
    return processes.run(command, cwd=layout.REPO, timeout=CHECK_LIMIT_S, check=False)
