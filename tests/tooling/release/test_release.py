"""The test-signed sample release that scripts/test-release.sh made in
build/release-test: the image holds the disc, passes the disc check and
carries both signatures on every file it signed; a clean copy of the source
in another folder gives the same bytes, once signed with the same key and
once with no key at all, from the detached signatures; and a release is all
or nothing: one that fails leaves the previous release as it was."""

from __future__ import annotations

import os
import shutil
import sys
from pathlib import Path

import pytest

from tooling import processes
from tooling.disc import file_list, iso, signing, sums
from tooling.disc import layout as disc
from tests.tooling.helpers import ISO, RELEASE, WORK, check
from tooling.release import make

# A clean build of both presets and the plan matrix, on 2 cores.
RELEASE_LIMIT_S = 1800


def files_below(folder: Path) -> dict[str, bytes]:
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def test_the_image_holds_the_disc_and_passes(key, tmp_path):
    result = check(ISO, key.test_ca)
    assert result.returncode == 0, result.output
    assert "FAIL" not in result.stdout
    root = iso.extract(ISO, tmp_path / "image")
    assert sorted(files_below(root)) == sorted(disc.disc_files())
    # Its signed launcher lists the files it loads and starts as the image
    # holds them, and the preview beside it holds the same file list.
    assert file_list.read((root / "Launcher.exe").read_bytes()) == file_list.entries_of(root)
    assert file_list.read((RELEASE / make.PREVIEW).read_bytes()) == file_list.entries_of(root)
    # The release build's launcher: emptied of its file list, it would stop.
    assert file_list.required((root / "Launcher.exe").read_bytes())
    assert f"PASS {ISO.name}: file list\n" in result.stdout


def test_every_signed_file_carries_both_signatures_and_its_detached_one(key, tmp_path):
    """SHA-1 first, for Windows XP and Vista; SHA-256 nested in it. Each
    verifies to the test CA, and the detached signature beside the image is
    the one the file carries. The preview beside the image is signed too."""
    signatures = RELEASE / make.SIGNATURES
    signed = sorted(p.relative_to(signatures).as_posix()[:-len(signing.SIGNATURE_SUFFIX)]
                    for p in signatures.rglob("*" + signing.SIGNATURE_SUFFIX))
    programs = [name for name in disc.disc_files() if name.endswith((".exe", ".dll"))]
    assert signed == sorted([*programs, make.PREVIEW])
    files = {name: WORK / "disc" / name for name in programs}
    files[make.PREVIEW] = RELEASE / make.PREVIEW
    for name, file in files.items():
        found = signing.verify(file, key.test_ca)
        assert [(s.digest, s.verified) for s in found] == [("SHA1", True), ("SHA256", True)], name
        signing.extract_signature(file, tmp_path / "detached")
        assert (tmp_path / "detached").read_bytes() == (
            signatures / f"{name}{signing.SIGNATURE_SUFFIX}").read_bytes()
    checked = processes.run(["sha256sum", "--check", "--strict", sums.SUMS], cwd=RELEASE,
                            timeout=60)
    assert f"{disc.IMAGE_NAME}: OK" in checked.stdout
    assert f"{make.PREVIEW}: OK" in checked.stdout


def test_long_and_non_ascii_names_survive(tmp_path, monkeypatch):
    """Windows reads the Joliet names; ISO 9660's own are 8.3 capitals."""
    monkeypatch.setenv("LC_ALL", "C")  # the locale a CI job may well have
    names = ["Kestrin Treiber für VORTANEX – Installationsprogramm (64 Bit).exe", "res/Qüorvel.exe"]
    for name in names:
        (tmp_path / "disc" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "disc" / name).write_bytes(b"MZ")
    image = iso.make_iso(tmp_path / "disc", tmp_path / "names.iso", 0)
    assert sorted(files_below(iso.extract(image, tmp_path / "extracted"))) == sorted(names)


def shipped_digests(tree: Path, release: Path) -> dict[str, str]:
    """sha256 of the image, of SHA256SUMS beside it (the image's and the
    detached signatures' digests) and of the unsigned files that the disc is
    made of."""
    files = {"image": release / disc.IMAGE_NAME, "SHA256SUMS": release / sums.SUMS,
             make.PREVIEW: tree / disc.preview(32).relative_to(disc.REPO)}
    files.update({name: tree / source.relative_to(disc.REPO)
                  for name, source in disc.disc_files(disc.RELEASE_BUILD).items()
                if name.endswith((".exe", ".dll"))})
    return {name: sums.sha256(path) for name, path in files.items()}


def release_in(tree: Path, *args: str, env: dict) -> processes.Result:
    return processes.run(["scripts/release.sh", "--no-runs", *args], cwd=tree, env=env,
                         timeout=RELEASE_LIMIT_S, check=False)


def test_a_clean_copy_elsewhere_gives_identical_bytes(key, tmp_path):
    """A clean copy of the source in another folder builds the release under
    test again: first signing with the same key and time, then, reusing that
    copy, with no key, attaching the published detached signatures as the
    README tells a third party to do."""
    listed = processes.run(["git", "-C", str(disc.REPO), "ls-files", "-z", "--cached", "--others",
                           "--exclude-standard"], timeout=60)
    tree = tmp_path / "somewhere" / "else"
    for name in filter(None, listed.stdout.split("\0")):
        if (disc.REPO / name).is_file():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(disc.REPO / name, tree / name)
    published = tmp_path / "published"
    shutil.copytree(RELEASE / make.SIGNATURES, published / make.SIGNATURES)
    shutil.copy2(RELEASE / sums.SUMS, published)
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}
    env["SOURCE_DATE_EPOCH"] = str(make.source_date_epoch())

    under_test = shipped_digests(disc.REPO, RELEASE)
    signed = release_in(tree, "--ca", str(key.test_ca), "--out", "dist/signed",
                        env=dict(env, SIGN_PFX=str(key.pfx), SIGN_PASSWORD=key.password))
    assert signed.returncode == 0, signed.output
    assert shipped_digests(tree, tree / "dist" / "signed") == under_test
    attached = release_in(tree, "--attach-signatures", str(published / make.SIGNATURES),
                          "--ca", str(key.test_ca), "--out", "dist/attached", env=env)
    assert attached.returncode == 0, attached.output
    assert f"Identical to the image that {published / sums.SUMS} lists." in attached.stdout
    assert shipped_digests(tree, tree / "dist" / "attached") == under_test


def swap_signatures(published: Path, monkeypatch):
    a = published / make.SIGNATURES / "WinIo.dll.p7s"
    b = published / make.SIGNATURES / "Ostrel.dll.p7s"
    data = a.read_bytes()
    a.write_bytes(b.read_bytes())
    b.write_bytes(data)


def another_time(published: Path, monkeypatch):
    monkeypatch.setenv("SOURCE_DATE_EPOCH", str(make.source_date_epoch() + 1))


@pytest.mark.parametrize("change,refusal", [
    (swap_signatures, r"the signature \S+ does not fit (WinIo|Ostrel)\.dll as built here"),
    (another_time, r"the image differs from the one that \S+SHA256SUMS lists"),
], ids=["signatures-swapped", "another-time"])
def test_attaching_signatures_that_do_not_make_the_published_image_fails(change, refusal, key,
                                                                          tmp_path, monkeypatch):
    published = tmp_path / "published"
    shutil.copytree(RELEASE / make.SIGNATURES, published / make.SIGNATURES)
    shutil.copy2(RELEASE / sums.SUMS, published)
    change(published, monkeypatch)
    with pytest.raises(make.ReleaseError, match=refusal):
        make.make_release(tmp_path / "out", tmp_path / "work", attach=published / make.SIGNATURES,
                          ca=key.test_ca, runs=False)
    assert not (tmp_path / "out").exists()


def vendor_payload_the_check_refuses(payload: Path, tmp_path: Path) -> Path:
    faulty = shutil.copytree(payload, tmp_path / "faulty-payload")
    shutil.copyfile(disc.stand_in(32), faulty / "Kestrin_64.exe")
    return faulty


def test_a_release_the_check_refuses_leaves_the_previous_one_as_it_was(payload, key, test_signed,
                                                                       tmp_path):
    previous = shutil.copytree(RELEASE, tmp_path / "release")
    before = files_below(previous)
    with pytest.raises(make.ReleaseError, match=r"(?s)the disc check rejects the image.*"
                       r"Kestrin_64\.exe is built for x86"):
        make.make_release(previous, tmp_path / "work",
                          vendor_payload_the_check_refuses(payload, tmp_path), ca=key.test_ca,
                          runs=False)
    assert files_below(previous) == before
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == [], "staging left"


def test_a_folder_that_is_no_release_is_never_replaced(key, test_signed, tmp_path):
    (tmp_path / "dist" / "win32").mkdir(parents=True)
    with pytest.raises(make.ReleaseError, match=r"holds win32, so it is no release folder"):
        make.make_release(tmp_path / "dist", tmp_path / "work", ca=key.test_ca, runs=False)
    assert (tmp_path / "dist" / "win32").is_dir()


def run_release_tool(*args: str, env: dict | None = None) -> processes.Result:
    return processes.run([sys.executable, "-B", "-m", "tooling", "release", "--no-build", *args],
                         cwd=disc.REPO, env=env, timeout=RELEASE_LIMIT_S, check=False)


def test_a_failure_inside_the_check_is_said_in_one_line(key, test_signed, tmp_path):
    """An image that can't be read back fails the release with one line
    saying that nothing new was made, not a traceback."""
    fake = tmp_path / "bin" / "xorriso"
    fake.parent.mkdir()
    fake.write_text('#!/bin/sh\nfor a in "$@"; do [ "$a" = -indev ] && '
                    '{ echo "xorriso : FAILURE : cannot read" >&2; exit 5; }; done\n'
                    f'exec {shutil.which("xorriso")} "$@"\n')
    fake.chmod(0o755)
    previous = shutil.copytree(RELEASE, tmp_path / "release")
    before = files_below(previous)
    result = run_release_tool("--no-runs", f"--out={previous}", f"--work={tmp_path / 'work'}",
                              f"--ca={key.test_ca}",
                              env=dict(os.environ, PATH=f"{fake.parent}:{os.environ['PATH']}"))
    assert result.returncode == 1, result.output
    assert "Traceback" not in result.output, result.output
    assert f"release: nothing new was made, {previous} is as it was: xorriso failed (5)" \
        in result.stderr, result.stderr
    assert files_below(previous) == before


def test_options_in_any_spelling_argparse_takes(payload, key, test_signed, tmp_path):
    """--out=DIR and --payload=DIR as well as their spaced forms: the release
    goes where --out says, its evidence page describes that image, and a
    vendor's programs are not run."""
    out = tmp_path / "vendor-release"
    result = run_release_tool(f"--payload={payload}", f"--out={out}",
                              f"--work={tmp_path / 'work'}", f"--ca={key.test_ca}")
    assert result.returncode == 0, result.output
    page = (out / make.EVIDENCE / "evidence.html").read_text(encoding="utf-8")
    assert sums.sha256(out / disc.IMAGE_NAME) in page
    assert "Not run: a vendor&#x27;s own programs are not run here." in page
