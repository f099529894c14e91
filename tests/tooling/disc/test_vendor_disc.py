"""A vendor's disc from their payload folder (conftest.py makes one that
holds other programs than ours): their files go on it as they are, ours are
added and signed, and the disc check passes it."""

from __future__ import annotations

import os
import re
import shutil

from tooling import processes
import pytest

from tooling.disc import iso, pe
from tooling.disc import layout as disc
from tests.tooling.helpers import VENDOR_SIGNED, check
from tooling.release import make

PAYLOAD_PROGRAMS = ["Kestrin_32.exe", "Kestrin_64.exe", "res/Drassil.exe", "res/Quorvel.exe"]
REGISTRY_VIEW_NOTE = (
    r"^NOTE [^\n]*: registry view: res\\Drassil\.exe is built for x64 and Launcher\.exe for x86: "
    r"on 64-bit Windows the launcher reads MBModel from the 32-bit registry view, "
    r"HKLM\\SOFTWARE\\Wow6432Node\\VORTANEX, .*KEY_WOW64_32KEY .*starts it twice, waits 3000 ms")


def files_of(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


def test_release_makes_a_vendor_disc_from_a_payload(payload, key, vendor_key, tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}
    out = tmp_path / "out"
    result = processes.run(["scripts/release.sh", "--no-build", "--payload", str(payload),
                           "--work", str(tmp_path / "work"), "--out", str(out),
                           "--ca", str(key.test_ca)],
                          cwd=disc.REPO, env=dict(env, SIGN_PFX=str(key.pfx),
                                                  SIGN_PASSWORD=key.password),
                          timeout=900, check=False)
    assert result.returncode == 0, result.output
    assert f"UNSIGNED: the payload's {', '.join(PAYLOAD_PROGRAMS)} (--sign-payload signs them)" \
        in result.stdout
    # Its Drassil.exe is 64-bit, and what it writes the 32-bit launcher won't read.
    assert re.search(REGISTRY_VIEW_NOTE, result.stdout, re.MULTILINE), result.stdout

    shipped = files_of(iso.extract(out / disc.IMAGE_NAME, tmp_path / "image"))
    payload_files = files_of(payload)
    assert {name: shipped.get(name) for name in payload_files} == payload_files, "a payload file changed"
    assert sorted(shipped) == sorted([*payload_files, *disc.LAUNCHER_FILES, "autorun.inf"])
    assert sorted(p.relative_to(out / make.SIGNATURES).as_posix()
                  for p in (out / make.SIGNATURES).rglob("*.p7s")) \
        == sorted(f"{name}.p7s" for name in [*disc.LAUNCHER_FILES, make.PREVIEW])

    checked = check(out / disc.IMAGE_NAME, key.test_ca)
    assert checked.returncode == 0, checked.stdout
    assert f"{VENDOR_SIGNED}".replace("/", "\\") + " (from the payload) is untrusted" in checked.stdout
    assert "res\\Drassil.exe (from the payload) is not signed" in checked.stdout
    assert re.search(REGISTRY_VIEW_NOTE, checked.stdout, re.MULTILINE), checked.stdout
    with_vendor_ca = check(out / disc.IMAGE_NAME, key.test_ca, vendor_key.test_ca)
    assert with_vendor_ca.returncode == 0 and "untrusted" not in with_vendor_ca.stdout, \
        with_vendor_ca.stdout


def test_sign_payload_signs_what_is_unsigned_and_keeps_the_vendors_signature(payload, key,
                                                                             test_signed, tmp_path):
    release = make.make_release(tmp_path / "out", tmp_path / "work", payload, sign_payload=True,
                                ca=key.test_ca, runs=False)
    assert sorted(release.signed) == sorted([*disc.LAUNCHER_FILES, make.PREVIEW, *PAYLOAD_PROGRAMS])
    assert release.unsigned == []
    folder = tmp_path / "work" / "disc"
    assert (folder / VENDOR_SIGNED).read_bytes() == (payload / VENDOR_SIGNED).read_bytes()
    for name in PAYLOAD_PROGRAMS:
        assert pe.is_signed(folder / name) and not pe.is_signed(payload / name), name
    assert not [line for line in release.check if line.startswith("FAIL")]
    assert not [line for line in release.check if "is not signed" in line]


@pytest.mark.parametrize("brought", ["Launcher.exe", "AUTORUN.INF", "winio.dll"])
def test_a_payload_may_not_bring_our_files(brought, payload, key, test_signed, tmp_path):
    own = shutil.copytree(payload, tmp_path / "payload")
    (own / brought).write_bytes(b"theirs")
    with pytest.raises(make.ReleaseError, match=rf"brings its own {brought}; the disc takes these "
                                                "from the launcher's build"):
        make.make_release(tmp_path / "out", tmp_path / "work", own, ca=key.test_ca, runs=False)


def test_a_payload_without_a_file_the_launcher_starts_is_refused(payload, key, test_signed,
                                                                  tmp_path):
    """The launcher's file list names every file it starts: without one
    there is no file list to sign."""
    own = shutil.copytree(payload, tmp_path / "payload")
    (own / "res" / "Quorvel.exe").unlink()
    with pytest.raises(make.ReleaseError, match=r"the disc has no res/Quorvel\.exe, which the "
                                                "launcher loads or starts and its file list must "
                                                "name"):
        make.make_release(tmp_path / "out", tmp_path / "work", own, ca=key.test_ca, runs=False)
    assert not (tmp_path / "out").exists()
