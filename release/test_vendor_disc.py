"""A vendor's disc from their payload folder (release/conftest.py makes one
that holds other programs than ours): their files go on it as they are, ours
are added and signed, and the disc check passes it."""

from __future__ import annotations

import os
import shutil
import subprocess

import pytest

from conftest import REPO, VENDOR_SIGNED, check, disc, disc_image

PAYLOAD_PROGRAMS = ["Kestrin_32.exe", "Kestrin_64.exe", "res/Drassil.exe", "res/Quorvel.exe"]


def files_of(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


@pytest.fixture
def test_signed(key, monkeypatch):
    """Releases in this process sign with the sample image's test key."""
    monkeypatch.setenv("SIGN_PFX", str(key.pfx))
    monkeypatch.setenv("SIGN_PASSWORD", key.password)
    monkeypatch.delenv("SIGN_TIMESTAMP_URL", raising=False)


def test_release_makes_a_vendor_disc_from_a_payload(payload, key, vendor_key, tmp_path):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}
    out = tmp_path / "out" / disc_image.IMAGE_NAME
    result = subprocess.run(["scripts/release.sh", "--payload", str(payload), "--work", str(tmp_path / "work"),
                             "--out", str(out), "--ca", str(key.test_ca)],
                            cwd=REPO, env=dict(env, SIGN_PFX=str(key.pfx), SIGN_PASSWORD=key.password),
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert f"UNSIGNED: the payload's {', '.join(PAYLOAD_PROGRAMS)} (--sign-payload signs them)" in result.stdout

    shipped = files_of(disc_image.extract(out, tmp_path / "image"))
    payload_files = files_of(payload)
    assert {name: shipped.get(name) for name in payload_files} == payload_files, "a payload file changed"
    assert sorted(shipped) == sorted([*payload_files, *disc.LAUNCHER_FILES, "autorun.inf"])
    assert sorted(p.name for p in (out.parent / "signatures").iterdir()) \
        == sorted(f"{name}.p7s" for name in disc.LAUNCHER_FILES)

    checked = check(out, key.test_ca)
    assert checked.returncode == 0, checked.stdout
    assert f"{VENDOR_SIGNED}".replace("/", "\\") + " (from the payload) is untrusted" in checked.stdout
    assert "res\\Drassil.exe (from the payload) is not signed" in checked.stdout
    with_vendor_ca = check(out, key.test_ca, vendor_key.test_ca)
    assert with_vendor_ca.returncode == 0 and "untrusted" not in with_vendor_ca.stdout, with_vendor_ca.stdout


def test_sign_payload_signs_what_is_unsigned_and_keeps_the_vendors_signature(payload, key, test_signed,
                                                                             tmp_path):
    release = disc_image.make_release(tmp_path / "work", tmp_path / "out" / "vendor.iso", payload,
                                      sign_payload=True, ca=key.test_ca)
    assert sorted(release.signed) == sorted([*disc.LAUNCHER_FILES, *PAYLOAD_PROGRAMS])
    assert release.unsigned == []
    folder = tmp_path / "work" / "disc"
    assert (folder / VENDOR_SIGNED).read_bytes() == (payload / VENDOR_SIGNED).read_bytes()
    for name in PAYLOAD_PROGRAMS:
        assert disc_image.is_signed(folder / name) and not disc_image.is_signed(payload / name), name
    assert not [line for line in release.check if line.startswith("FAIL")]
    assert not [line for line in release.check if "is not signed" in line]


@pytest.mark.parametrize("brought", ["Launcher.exe", "AUTORUN.INF", "winio.dll"])
def test_a_payload_may_not_bring_our_files(brought, payload, key, test_signed, tmp_path):
    own = shutil.copytree(payload, tmp_path / "payload")
    (own / brought).write_bytes(b"theirs")
    with pytest.raises(disc_image.ReleaseError, match=rf"brings its own {brought}; the disc takes these "
                                                      "from the launcher's build"):
        disc_image.make_release(tmp_path / "work", tmp_path / "vendor.iso", own, ca=key.test_ca)


def test_the_release_keeps_no_image_the_check_rejects(payload, key, test_signed, tmp_path):
    faulty = shutil.copytree(payload, tmp_path / "payload")
    shutil.copyfile(disc.stand_in(32), faulty / "Kestrin_64.exe")
    out = tmp_path / "vendor.iso"
    with pytest.raises(disc_image.ReleaseError, match=r"(?s)the disc check rejects the image.*"
                                                      r"FAIL vendor\.iso: machines: Kestrin_64\.exe is built for x86"):
        disc_image.make_release(tmp_path / "work", out, faulty, ca=key.test_ca)
    assert not out.exists()
