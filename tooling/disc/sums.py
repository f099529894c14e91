"""SHA-256 digests of files, and the SHA256SUMS file beside a release."""

from __future__ import annotations

import hashlib
from pathlib import Path

SUMS = "SHA256SUMS"


def sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_sums(folder: Path, files: list[Path]) -> Path:
    """SHA256SUMS in `folder`, for `files` below it, as sha256sum --check reads it."""
    sums = folder / SUMS
    sums.write_text("".join(f"{sha256(f)}  {f.relative_to(folder).as_posix()}\n"
                            for f in sorted(files)))
    return sums


def read_sums(sums: Path) -> dict[str, str]:
    """File name -> digest, as a SHA256SUMS file lists them."""
    return {name: digest for digest, _, name in
            (line.partition("  ") for line in sums.read_text().splitlines() if line.strip())}


def differences(mine: Path, published: Path) -> list[str]:
    """The files whose digests differ between two SHA256SUMS files, or that
    only one of them lists."""
    a, b = read_sums(mine), read_sums(published)
    return sorted(name for name in a.keys() | b.keys() if a.get(name) != b.get(name))
