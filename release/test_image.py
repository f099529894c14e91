"""The disc image's checks, on the test-signed image that
scripts/test-release.sh made in build/release-test: it passes them, broken
copies of it fail them with the fault named, and two more builds from copies
of the source, in other folders and later, give the same bytes."""

from __future__ import annotations

import hashlib
import os
import re
import shutil
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Callable

import pytest

REPO = Path(__file__).resolve().parent.parent
for folder in ("release", "tools"):
    sys.path.insert(0, str(REPO / folder))
import disc  # noqa: E402
import disc_image  # noqa: E402

WORK = REPO / "build" / "release-test"
ISO = WORK / disc_image.IMAGE_NAME
CHECK = [sys.executable, "-B", str(REPO / "release" / "image_check.py")]


@pytest.fixture(scope="session")
def key() -> disc_image.SigningKey:
    if not ISO.is_file():
        pytest.fail(f"{ISO} is missing: run scripts/test-release.sh")
    return disc_image.make_test_ca(WORK / "test-ca")


def check(iso: Path, ca: Path) -> subprocess.CompletedProcess:
    return subprocess.run(CHECK + [str(iso), "--ca", str(ca)], capture_output=True, text=True)


def test_the_image_passes(key):
    result = check(ISO, key.test_ca)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "FAIL" not in result.stdout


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


# Faults a broken image is made with. Each takes the disc folder (a copy of
# the good, signed one), the key, and a scratch folder.

def built(name: str) -> Path:
    return disc.disc_files()[name]


def put_signed(folder: Path, name: str, data: bytes, key, digest="sha256") -> None:
    target = folder / name
    target.write_bytes(data)
    disc_image.sign(target, key, disc_image.source_date_epoch(), digest)


def unsigned_program(folder, key, scratch):
    shutil.copyfile(built("res/Quorvel.exe"), folder / "res/Quorvel.exe")


def signed_by_another_ca(folder, key, scratch):
    other = disc_image.make_test_ca(scratch / "other-ca", name="Another test CA")
    put_signed(folder, "Ostrel.dll", built("Ostrel.dll").read_bytes(), other)


def changed_after_signing(folder, key, scratch):
    data = bytearray((folder / "WinIo.dll").read_bytes())
    data[0x410] ^= 0xFF  # past the headers: the digest covers it
    (folder / "WinIo.dll").write_bytes(bytes(data))


def sha1_digest(folder, key, scratch):
    put_signed(folder, "Kestrin_32.exe", built("Kestrin_32.exe").read_bytes(), key, digest="sha1")


def missing_tool(folder, key, scratch):
    (folder / "res/Drassil.exe").unlink()


def stray_file(folder, key, scratch):
    (folder / "Setup.log").write_text("left over\n")


def name_in_capitals(folder, key, scratch):
    (folder / "Launcher.exe").rename(folder / "LAUNCHER.EXE")


def autorun(text: str):
    def write(folder, key, scratch):
        (folder / "autorun.inf").write_bytes(text.replace("\n", "\r\n").encode("ascii"))
    return write


def launcher_with(old: bytes, new: bytes):
    """A Launcher.exe whose resources the signing step would have altered."""
    def replace(folder, key, scratch):
        data = built("Launcher.exe").read_bytes()
        assert len(old) == len(new) and old in data
        put_signed(folder, "Launcher.exe", data.replace(old, new, 1), key)
    return replace


def wrong_build_shipped(folder, key, scratch):
    put_signed(folder, "Kestrin_64.exe", built("Kestrin_32.exe").read_bytes(), key)


def as_it_is(folder, key, scratch):
    pass


@dataclass(frozen=True)
class Broken:
    name: str
    make: Callable
    fault: str  # what the check must report, a regular expression
    volume_id: str = disc_image.VOLUME_ID


BROKEN = [
    Broken("unsigned-program", unsigned_program, r"signatures: res/Quorvel\.exe is not signed"),
    Broken("another-ca", signed_by_another_ca, r"signatures: Ostrel\.dll has a signature that does not chain to the CA"),
    Broken("changed-after-signing", changed_after_signing, r"signatures: WinIo\.dll was changed after signing"),
    Broken("sha1-digest", sha1_digest, r"signatures: Kestrin_32\.exe is not signed with a SHA-256 digest"),
    Broken("missing-file", missing_tool, r"files: missing res/Drassil\.exe"),
    Broken("stray-file", stray_file, r"files: unexpected Setup\.log"),
    Broken("name-case", name_in_capitals, r"files: unexpected LAUNCHER\.EXE"),
    Broken("autorun-opens-another-program",
           autorun("[autorun]\nopen=Kestrin_64.exe\nicon=Launcher.exe,0\nlabel=Drivers & Utilities\n"),
           r"autorun\.inf: open is 'Kestrin_64\.exe', not 'Launcher\.exe'"),
    Broken("autorun-without-label", autorun("[AutoRun]\nopen=Launcher.exe\nicon=Launcher.exe,0\n"),
           r"autorun\.inf: label is None, not 'Drivers & Utilities'"),
    Broken("autorun-without-section", autorun("[setup]\nopen=Launcher.exe\n"),
           r"autorun\.inf has no \[autorun\] section"),
    Broken("manifest-changed",
           launcher_with(b'level="requireAdministrator"', b'level="asInvoker"' + b" " * 11),
           r"unchanged by signing: Launcher\.exe: manifest differs"),
    Broken("version-record-changed", launcher_with("1.00".encode("utf-16-le"), "1.01".encode("utf-16-le")),
           r"unchanged by signing: Launcher\.exe: version record differs"),
    Broken("wrong-build-shipped", wrong_build_shipped,
           r"unchanged by signing: Kestrin_64\.exe is not \S+ once its signature is removed"),
    Broken("volume-label", as_it_is, r"volume label 'CDROM', not 'DRIVERS_UTILS'", volume_id="CDROM"),
]


@pytest.mark.parametrize("broken", BROKEN, ids=[b.name for b in BROKEN])
def test_a_broken_image_is_rejected(broken, key, tmp_path):
    folder = shutil.copytree(WORK / "disc", tmp_path / "disc")
    broken.make(folder, key, tmp_path)
    iso = disc_image.make_iso(folder, tmp_path / "broken.iso", disc_image.source_date_epoch(),
                              broken.volume_id)
    result = check(iso, key.test_ca)
    assert result.returncode == 1
    assert re.search(rf"^FAIL [^\n]*{broken.fault}", result.stdout, re.MULTILINE), result.stdout


def shipped_digests(tree: Path, iso: Path) -> dict[str, str]:
    """sha256 of the image and of the unsigned files that the disc is made of."""
    files = {"image": iso}
    files.update({name: tree / source.relative_to(REPO)
                  for name, source in disc.disc_files().items() if disc_image.is_signed_kind(name)})
    return {name: hashlib.sha256(path.read_bytes()).hexdigest() for name, path in files.items()}


def test_two_builds_give_identical_bytes(key, tmp_path):
    """Clean builds in two other folders, one after the other, each with the
    same key and time, match each other and the image under test."""
    listed = subprocess.run(["git", "-C", str(REPO), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, text=True, check=True)
    env = dict(os.environ, SIGN_PFX=str(key.pfx), SIGN_PASSWORD=key.password,
               SOURCE_DATE_EPOCH=str(disc_image.source_date_epoch()))
    env.pop("SIGN_TIMESTAMP_URL", None)
    builds = {"under test": shipped_digests(REPO, ISO)}
    for tree in (tmp_path / "one", tmp_path / "somewhere" / "else" / "two"):
        for name in filter(None, listed.stdout.split("\0")):
            if (REPO / name).is_file():
                (tree / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(REPO / name, tree / name)
        result = subprocess.run(["scripts/release.sh"], cwd=tree, env=env, capture_output=True, text=True)
        assert result.returncode == 0, result.stdout + result.stderr
        builds[str(tree)] = shipped_digests(tree, tree / "dist" / disc_image.IMAGE_NAME)
    (WORK / "builds.sha256").write_text("".join(
        f"{digest}  {build}: {name}\n" for build, digests in builds.items() for name, digest in digests.items()))
    first = builds["under test"]
    for build, digests in builds.items():
        assert digests == first, f"{build} differs from the build under test; see {WORK / 'builds.sha256'}"
