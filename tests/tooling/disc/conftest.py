"""Fixtures of the release's tests: the key of the test-signed release that
scripts/test-release.sh made, and a vendor's payload made of our stand-in
program under the vendor's names beside content of other kinds."""

from __future__ import annotations

from pathlib import Path

import pytest

from tooling.disc import layout as disc
from tooling.disc import signing
from tests.tooling.helpers import ISO, VENDOR_SIGNED, WORK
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
def key() -> signing.SigningKey:
    if not ISO.is_file():
        pytest.fail(f"{ISO} is missing: run scripts/test-release.sh")
    return signing.make_test_ca(WORK / "test-ca")


@pytest.fixture(scope="session")
def vendor_key(tmp_path_factory) -> signing.SigningKey:
    return signing.make_test_ca(tmp_path_factory.mktemp("vendor-ca"), name="Kestrin vendor test CA")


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
    signing.sign(folder / VENDOR_SIGNED, vendor_key, 1700000000, digests=("sha256",))
    return folder


@pytest.fixture
def test_signed(key, monkeypatch):
    """Releases in this process sign with the sample image's test key."""
    monkeypatch.setenv("SIGN_PFX", str(key.pfx))
    monkeypatch.setenv("SIGN_PASSWORD", key.password)
    for name in ("SIGN_TIMESTAMP_URL", *signing.TOKEN_SETTINGS):
        monkeypatch.delenv(name, raising=False)
