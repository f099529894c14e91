"""Checks a disc image as Windows will read it (the Joliet tree): its volume
label, that it holds exactly the files tools/disc.py defines under their
names, what autorun.inf says, that every program and library carries a valid
SHA-256 Authenticode signature chaining to the given CA, and that signing
changed nothing else: with its signature removed each file is the built one,
and its version record and manifest are the built file's.

usage: image_check.py ISO --ca CA.pem

The built files are this tree's (scripts/build.sh), so the same command tells
a third party whether a published image was made from this source: with --ca
the publisher's root, or /etc/ssl/certs/ca-certificates.crt.

Prints one line per check (FAIL lines name the file and the fault) and exits
with 1 when any check fails.
"""

from __future__ import annotations

import argparse
import configparser
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
for folder in ("release", "checks", "tools"):
    sys.path.insert(0, str(REPO / folder))
import disc  # noqa: E402
import disc_image  # noqa: E402
import pe_check  # noqa: E402

AUTORUN = {"open": "Launcher.exe", "icon": "Launcher.exe,0", "label": disc_image.PRODUCT_NAME}
# What Windows reads from the launcher before it runs it (the elevation
# prompt's product name, the rights asked for): signing must keep them.
KEPT_RESOURCES = {"version record": (pe_check.RT_VERSION, 1),
                  "manifest": (pe_check.RT_MANIFEST, 1)}


@dataclass(frozen=True)
class Image:
    iso: Path
    root: Path  # its files, extracted
    ca: Path
    sources: dict  # path on the disc -> the file it was made from

    def files(self) -> list[str]:
        return sorted(p.relative_to(self.root).as_posix() for p in self.root.rglob("*") if p.is_file())

    def signed_files(self) -> list[str]:
        return [name for name in self.files() if disc_image.is_signed_kind(name)]


def osslsigncode(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run(["osslsigncode", *args], capture_output=True, text=True)


def check_volume_label(image: Image) -> list[str]:
    label = disc_image.volume_id(image.iso)
    return [] if label == disc_image.VOLUME_ID else [f"volume label {label!r}, not {disc_image.VOLUME_ID!r}"]


def check_file_list(image: Image) -> list[str]:
    present, expected = set(image.files()), set(image.sources)
    return ([f"missing {name}" for name in sorted(expected - present)]
            + [f"unexpected {name}" for name in sorted(present - expected)])


def check_autorun(image: Image) -> list[str]:
    path = image.root / "autorun.inf"
    if not path.is_file():
        return ["no autorun.inf"]
    # Windows reads it like an .ini file: sections and keys in any case.
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    try:
        parser.read_string(path.read_bytes().decode("ascii"))
    except (UnicodeDecodeError, configparser.Error) as error:
        return [f"autorun.inf can't be read: {error}"]
    section = next((s for s in parser.sections() if s.lower() == "autorun"), None)
    if section is None:
        return ["autorun.inf has no [autorun] section"]
    return [f"autorun.inf: {key} is {parser[section].get(key)!r}, not {wanted!r}"
            for key, wanted in AUTORUN.items() if parser[section].get(key) != wanted]


def signature_fault(result: subprocess.CompletedProcess) -> str:
    output = result.stdout + result.stderr
    if "No signature found" in output:
        return "is not signed"
    if "MISMATCH" in output:
        return "was changed after signing (digest mismatch)"
    # Worded differently by osslsigncode 2.5 (Debian 12) and later ones.
    if ("unable to get local issuer certificate" in output
            or "Failed signing certificate chain" in output):
        return "has a signature that does not chain to the CA"
    if result.returncode != 0 or "Signature verification: ok" not in output:
        return "has a signature that does not verify"
    if "Message digest algorithm  : SHA256" not in output:
        return "is not signed with a SHA-256 digest"
    if f"Text description: {disc_image.PRODUCT_NAME}" not in output:
        return f"signature does not name the product {disc_image.PRODUCT_NAME!r}"
    return ""


def check_signatures(image: Image) -> list[str]:
    problems = []
    for name in image.signed_files():
        fault = signature_fault(osslsigncode("verify", "-CAfile", str(image.ca),
                                             "-in", str(image.root / name)))
        if fault:
            problems.append(f"{name} {fault}")
    return problems


def without_signature(file: Path, scratch: Path) -> bytes:
    """The file as it was before signing; an unsigned file as it is."""
    out = scratch / "unsigned"
    out.unlink(missing_ok=True)
    if osslsigncode("remove-signature", "-in", str(file), "-out", str(out)).returncode == 0:
        return out.read_bytes()
    return file.read_bytes()


def resources(data: bytes) -> dict:
    try:
        found = pe_check.PeImage(data).resources()
    except (pe_check.PeError, struct.error) as error:
        return {"unreadable": str(error)}
    return {what: found.get(key) for what, key in KEPT_RESOURCES.items()}


def check_unchanged_by_signing(image: Image) -> list[str]:
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        for name in sorted(set(image.files()) & set(image.sources)):
            shipped, built = image.root / name, image.sources[name]
            built_bytes = built.read_bytes()
            if disc_image.is_signed_kind(name):
                signed, original = resources(shipped.read_bytes()), resources(built_bytes)
                problems += [f"{name}: {what} differs from {built}'s"
                             for what in KEPT_RESOURCES if signed.get(what) != original.get(what)]
                shipped_bytes = without_signature(shipped, Path(scratch))
            else:
                shipped_bytes = shipped.read_bytes()
            if shipped_bytes != built_bytes:
                problems.append(f"{name} is not {built} once its signature is removed"
                                if disc_image.is_signed_kind(name) else f"{name} is not a copy of {built}")
    return problems


# (description, check)
CHECKS = [
    ("volume label", check_volume_label),
    ("files", check_file_list),
    ("autorun.inf", check_autorun),
    ("signatures", check_signatures),
    ("unchanged by signing", check_unchanged_by_signing),
]


def check_image(iso: Path, ca: Path, sources: dict) -> list[str]:
    """One line per check, PASS or FAIL with the fault."""
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        image = Image(iso, disc_image.extract(iso, Path(folder) / "image"), ca, sources)
        for description, check in CHECKS:
            problems = check(image)
            lines += [f"FAIL {iso.name}: {description}: {problem}" for problem in problems]
            if not problems:
                lines.append(f"PASS {iso.name}: {description}")
    return lines


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("iso", type=Path)
    parser.add_argument("--ca", type=Path, required=True,
                        help="the CA the signatures must chain to (PEM)")
    args = parser.parse_args()
    try:
        lines = check_image(args.iso, args.ca, disc.disc_files())
    except disc_image.ReleaseError as error:
        print(f"FAIL {args.iso.name}: can't be read as an ISO image: {error}")
        return 1
    print("\n".join(lines))
    return 1 if any(line.startswith("FAIL") for line in lines) else 0


if __name__ == "__main__":
    sys.exit(main())
