"""What the release's tests share: the test-signed image that
scripts/test-release.sh made in build/release-test, its key, the disc check,
and a vendor's payload made of our stand-in program under the vendor's names
beside content of other kinds."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent
for folder in ("release", "tools"):
    sys.path.insert(0, str(REPO / folder))
import disc  # noqa: E402
import disc_image  # noqa: E402

WORK = REPO / "build" / "release-test"
ISO = WORK / disc_image.IMAGE_NAME
CHECK = [sys.executable, "-B", str(REPO / "release" / "disc_check.py")]
# The vendor's program that comes signed with the vendor's own key.
VENDOR_SIGNED = "utilities/Kestrin Monitor.exe"
INF = """\
; Kestrin K7 board support (sample)
[Version]
Signature="$Windows NT$"
Class=System
Provider=%Vendor%

[Strings]
Vendor="VORTANEX"
"""


@pytest.fixture(scope="session")
def key() -> disc_image.SigningKey:
    if not ISO.is_file():
        pytest.fail(f"{ISO} is missing: run scripts/test-release.sh")
    return disc_image.make_test_ca(WORK / "test-ca")


@pytest.fixture(scope="session")
def vendor_key(tmp_path_factory) -> disc_image.SigningKey:
    return disc_image.make_test_ca(tmp_path_factory.mktemp("vendor-ca"), name="Kestrin vendor test CA")


def check(disc_path: Path, *cas: Path, built: Path | None = disc.dist_dir(disc.SHIPPED_BUILD),
          plan_matrix: Path | None = None) -> subprocess.CompletedProcess:
    command = CHECK + [str(disc_path)] + [f"--ca={ca}" for ca in cas]
    if built:
        command.append(f"--built={built}")
    if plan_matrix:
        command.append(f"--plan-matrix={plan_matrix}")
    return subprocess.run(command, capture_output=True, text=True)


@pytest.fixture(scope="session")
def payload(tmp_path_factory, vendor_key) -> Path:
    """A vendor's folder: the setup programs and tools (the stand-in, each
    built for a machine that runs it), a drivers tree and a program that
    comes signed by the vendor's own CA."""
    folder = tmp_path_factory.mktemp("payload")
    files = {"Kestrin_64.exe": disc.stand_in(64), "Kestrin_32.exe": disc.stand_in(32),
             "res/Quorvel.exe": disc.stand_in(32), "res/Drassil.exe": disc.stand_in(64),
             VENDOR_SIGNED: disc.stand_in(32),
             "drivers/Kestrin/kestrin.inf": INF.replace("\n", "\r\n").encode("ascii"),
             "drivers/Kestrin/Liesmich – Kestrin K7.txt": "Treiber für Kestrin K7\r\n".encode()}
    disc.lay_out(folder, files)
    disc_image.sign(folder / VENDOR_SIGNED, vendor_key, 1700000000, digests=("sha256",))
    return folder
