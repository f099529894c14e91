"""ISO 9660 + Joliet images through xorriso: writing one reproducibly,
reading one back under the Joliet names Windows shows, and its label."""

from __future__ import annotations

import errno
import os
from pathlib import Path

from tooling import processes
from tooling.disc import layout

# File names here are UTF-8 whatever the locale says; under the C locale
# xorriso would write each non-ASCII byte of a name as "_".
XORRISO = ["xorriso", "-no_rc", "-local_charset", "UTF-8", "-report_about", "SORRY"]
# How xorriso refuses an image too big for the room left where it goes.
NO_ROOM = "exceeds free space on media"
# A disc image is a few megabytes; a minute is room for a slow disk.
LIMIT_S = 120


def make_iso(folder: Path, iso: Path, epoch: int, volume_id: str = layout.VOLUME_ID) -> Path:
    """Writes `folder` as an ISO 9660 + Joliet image. Every date in it, the
    files' included, is `epoch`; no Rock Ridge, so no owner or mode of the
    build machine gets in."""
    for path in [folder, *folder.rglob("*")]:
        os.utime(path, (epoch, epoch))
    iso.parent.mkdir(parents=True, exist_ok=True)
    iso.unlink(missing_ok=True)
    try:
        processes.run(XORRISO + ["-abort_on", "FAILURE", "-outdev", str(iso),
                                "-rockridge", "off", "-joliet", "on",
                                "-compliance", "joliet_long_names",
                                "-volid", volume_id, "-publisher", layout.PUBLISHER,
                                "-map", str(folder), "/", "-commit"],
                     env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)), timeout=LIMIT_S)
    except processes.CommandFailed as error:
        # xorriso measures the room first and says so in words of its own.
        said = [line.strip() for line in error.output.splitlines() if NO_ROOM in line]
        if error.returncode is not None and said:
            raise OSError(errno.ENOSPC, f"{os.strerror(errno.ENOSPC)} for the image "
                          f"({said[0]})", str(iso)) from error
        raise
    return iso


# ISO 9660's volume descriptors begin at sector 16 (of 2048 bytes), each
# with its type byte and then "CD001".
_DESCRIPTORS_AT = 16 * 2048
_STANDARD_ID = b"CD001"


def is_image(path: Path) -> bool:
    """Whether `path` opens with ISO 9660's volume descriptors. xorriso
    takes any file for an empty image, and exits 0."""
    try:
        with open(path, "rb") as f:
            f.seek(_DESCRIPTORS_AT)
            return f.read(6)[1:] == _STANDARD_ID
    except IsADirectoryError:
        return False


def extract(iso: Path, dest: Path) -> Path:
    """Copies every file of the image into `dest`, under the Joliet names
    Windows shows. Its files and folders may be written and removed
    afterwards (xorriso would keep the image's read-only modes)."""
    dest.mkdir(parents=True, exist_ok=True)
    processes.run(XORRISO + ["-read_fs", "norock", "-osirrox", "on", "-indev", str(iso),
                            "-extract", "/", str(dest)], timeout=LIMIT_S)
    for path in [dest, *dest.rglob("*")]:
        path.chmod(path.stat().st_mode | 0o700 if path.is_dir() else path.stat().st_mode | 0o600)
    return dest


def volume_id(iso: Path) -> str:
    for line in processes.run(XORRISO + ["-indev", str(iso), "-pvd_info"],
                              timeout=LIMIT_S).output.splitlines():
        if line.startswith("Volume Id"):
            return line.partition(":")[2].strip()
    return ""
