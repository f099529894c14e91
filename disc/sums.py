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


def published_digest(sums: Path) -> str | None:
    """The image's sha256 in a SHA256SUMS file, if it lists one image."""
    if not sums.is_file():
        return None
    images = [line.split()[0] for line in sums.read_text().splitlines()
              if line.strip().endswith(".iso")]
    return images[0] if len(images) == 1 else None
