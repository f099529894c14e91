"""The evidence page the release tests' release carries (made without runs
by scripts/test-release.sh): the image's digest, every file's size and
signer, the launcher's file list and the plan matrix, read
from the page's HTML."""

from __future__ import annotations

import re

import pytest

from tooling.disc import file_list, iso, layout, sums
from tests.tooling.helpers import ISO, RELEASE
from tooling.plans import matrix
from tooling.release import make

PAGE = RELEASE / make.EVIDENCE / "evidence.html"


def test_the_evidence_page_of_the_release(tmp_path):
    if not PAGE.is_file():
        pytest.fail(f"{PAGE} is missing: run scripts/test-release.sh")
    page = PAGE.read_text(encoding="utf-8")

    assert f'id="image-digest" class="digest">{sums.sha256(ISO)}' in page
    assert f'id="image-size">{ISO.stat().st_size}<' in page
    root = iso.extract(ISO, tmp_path / "image")
    files = {p.relative_to(root).as_posix(): str(p.stat().st_size)
             for p in root.rglob("*") if p.is_file()}
    assert dict(re.findall(r'<tr data-name="([^"]+)" data-size="(\d+)">', page)) == files
    # Test-signed: every program and library by the release's test signer.
    signers = re.search(r'<table id="signers">(.*?)</table>', page, re.S).group(1)
    assert re.findall(r"<tr><td>(.*?)</td>", signers) == [
        f"O = {layout.PUBLISHER}, CN = {layout.PUBLISHER} (test-signed)"]
    # The launcher's file list, each file as the image holds it.
    assert re.findall(r'<tr data-listed="([^"]+)" data-size="(\d+)" data-matches="(\w+)">'
                      r'.*?<span class="digest">(\w+)</span>', page) == [
        (e.path, str(e.size), "yes", e.sha256.hex())
        for e in file_list.read((root / "Launcher.exe").read_bytes())]
    shown = re.findall(r'<tr data-label="([^"]+)" data-bits="(\d+)"', page)
    assert shown == [(p.label, str(p.bits)) for p in matrix.load()]
