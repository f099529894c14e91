"""The test-signed sample image that scripts/test-release.sh made in
build/release-test: it holds the disc, passes the disc check, carries both
signatures on every file it signed, and two more builds from copies of the
source, in other folders and later, give the same bytes: one signed with the
same key, one with no key at all, from the detached signatures."""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import ISO, REPO, WORK, check, disc, disc_image


def test_the_image_holds_the_disc_and_passes(key, tmp_path):
    result = check(ISO, key.test_ca)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "FAIL" not in result.stdout
    extracted = disc_image.extract(ISO, tmp_path / "image")
    assert sorted(p.relative_to(extracted).as_posix() for p in extracted.rglob("*") if p.is_file()) \
        == sorted(disc.disc_files())


def test_every_signed_file_carries_both_signatures_and_its_detached_one(key, tmp_path):
    """SHA-1 first, for Windows XP and Vista; SHA-256 nested in it. Each
    verifies to the test CA, and the detached signature beside the image is
    the one the file carries."""
    signed = sorted(p.relative_to(WORK / "signatures").as_posix()[:-4]
                    for p in (WORK / "signatures").rglob("*.p7s"))
    assert signed == sorted(name for name in disc.disc_files() if name.endswith((".exe", ".dll")))
    for name in signed:
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", str(key.test_ca),
                                 "-in", str(WORK / "disc" / name)], capture_output=True, text=True)
        output = result.stdout + result.stderr
        assert result.returncode == 0, output
        blocks = output.split("Signature Index:")[1:]
        assert [re.search(r"Message digest algorithm\s*: (\S+)", b).group(1) for b in blocks] \
            == ["SHA1", "SHA256"], output
        assert all("Signature verification: ok" in b for b in blocks), output
        disc_image.extract_signature(WORK / "disc" / name, tmp_path / "detached")
        assert (tmp_path / "detached").read_bytes() == (WORK / "signatures" / f"{name}.p7s").read_bytes()
    sums = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=WORK,
                          capture_output=True, text=True)
    assert sums.returncode == 0, sums.stdout + sums.stderr
    assert f"{disc_image.IMAGE_NAME}: OK" in sums.stdout


def test_long_and_non_ascii_names_survive(tmp_path, monkeypatch):
    """Windows reads the Joliet names; ISO 9660's own are 8.3 capitals."""
    monkeypatch.setenv("LC_ALL", "C")  # the locale a CI job may well have
    names = ["Kestrin Treiber für VORTANEX – Installationsprogramm (64 Bit).exe", "res/Qüorvel.exe"]
    for name in names:
        (tmp_path / "disc" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "disc" / name).write_bytes(b"MZ")
    iso = disc_image.make_iso(tmp_path / "disc", tmp_path / "names.iso", 0)
    extracted = disc_image.extract(iso, tmp_path / "extracted")
    assert sorted(p.relative_to(extracted).as_posix() for p in extracted.rglob("*.exe")) == sorted(names)


def shipped_digests(tree: Path, iso: Path) -> dict[str, str]:
    """sha256 of the image, of SHA256SUMS beside it (the image's and the
    detached signatures' digests) and of the unsigned files that the disc is
    made of."""
    files = {"image": iso, "SHA256SUMS": iso.parent / "SHA256SUMS"}
    files.update({name: tree / source.relative_to(REPO)
                  for name, source in disc.disc_files().items() if name.endswith((".exe", ".dll"))})
    return {name: hashlib.sha256(path.read_bytes()).hexdigest() for name, path in files.items()}


def test_two_builds_give_identical_bytes(key, tmp_path):
    """Clean builds in two other folders, one after the other, match each
    other and the image under test: the first signs with the same key and
    time; the second has no key and attaches the published detached
    signatures, as the README tells a third party to do."""
    listed = subprocess.run(["git", "-C", str(REPO), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, text=True, check=True)
    published = tmp_path / "published"
    shutil.copytree(WORK / "signatures", published / "signatures")
    shutil.copy2(WORK / "SHA256SUMS", published)
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(disc_image.source_date_epoch()))
    for name in ("SIGN_PFX", "SIGN_PASSWORD", "SIGN_TIMESTAMP_URL"):
        env.pop(name, None)
    builds = {"under test": shipped_digests(REPO, ISO)}
    runs = {tmp_path / "one": (["scripts/release.sh", "--ca", str(key.test_ca)],
                               dict(env, SIGN_PFX=str(key.pfx), SIGN_PASSWORD=key.password)),
            tmp_path / "somewhere" / "else" / "two": (
                ["scripts/release.sh", "--attach-signatures", str(published / "signatures"),
                 "--ca", str(key.test_ca)], env)}
    for tree, (command, run_env) in runs.items():
        for name in filter(None, listed.stdout.split("\0")):
            if (REPO / name).is_file():
                (tree / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(REPO / name, tree / name)
        result = subprocess.run(command, cwd=tree, env=run_env, capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr
        builds[str(tree)] = shipped_digests(tree, tree / "dist" / disc_image.IMAGE_NAME)
    assert f"Identical to the image that {published / 'SHA256SUMS'} lists." in result.stdout
    (WORK / "builds.sha256").write_text("".join(
        f"{digest}  {build}: {name}\n" for build, digests in builds.items() for name, digest in digests.items()))
    first = builds["under test"]
    for build, digests in builds.items():
        assert digests == first, f"{build} differs from the build under test; see {WORK / 'builds.sha256'}"


def swap_signatures(published: Path, monkeypatch):
    a, b = published / "signatures" / "WinIo.dll.p7s", published / "signatures" / "Ostrel.dll.p7s"
    data = a.read_bytes()
    a.write_bytes(b.read_bytes())
    b.write_bytes(data)


def another_time(published: Path, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", str(disc_image.source_date_epoch() + 1))


@pytest.mark.parametrize("change,refusal", [
    (swap_signatures, r"the signature \S+ does not fit (WinIo|Ostrel)\.dll as built here"),
    (another_time, r"differs from the image that \S+SHA256SUMS lists"),
], ids=["signatures-swapped", "another-time"])
def test_attaching_signatures_that_do_not_make_the_published_image_fails(change, refusal, key, tmp_path,
                                                                          monkeypatch):
    published = tmp_path / "published"
    shutil.copytree(WORK / "signatures", published / "signatures")
    shutil.copy2(WORK / "SHA256SUMS", published)
    change(published, monkeypatch)
    with pytest.raises(disc_image.ReleaseError, match=refusal):
        disc_image.make_release(tmp_path / "work", tmp_path / "out" / disc_image.IMAGE_NAME,
                                attach=published / "signatures", ca=key.test_ca)
