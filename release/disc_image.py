"""The disc image a vendor ships: the disc folder that tools/disc.py lays
out, its programs and libraries Authenticode-signed, written as an ISO 9660
+ Joliet image. Two builds of one commit with one key give the same bytes.

    python3 release/disc_image.py make [--work build/release] [--out dist/drivers-and-utilities.iso]
    python3 release/disc_image.py extract ISO DIR

Environment:
  SIGN_PFX, SIGN_PASSWORD  the signing key (PKCS#12) and its password. Without
                           SIGN_PFX a throw-away test CA and signer are made in
                           WORK/test-ca and kept for later builds: test-signed.
  SIGN_TIMESTAMP_URL       an RFC 3161 time-stamping service; off by default,
                           and a time stamp makes every build's bytes differ.
  SOURCE_DATE_EPOCH        the time written into signatures and the image;
                           by default the commit's time.

The password reaches openssl through its environment and osslsigncode
through a file only this user can read, never a command line.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import secrets
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tools"))
import disc  # noqa: E402  (tools/disc.py: the one definition of the disc)

IMAGE_NAME = "drivers-and-utilities.iso"
# ECMA-119 wants [A-Z0-9_]; Joliet keeps 16 characters. Windows shows
# autorun.inf's label instead where it reads one.
VOLUME_ID = "DRIVERS_UTILS"
PUBLISHER = "VORTANEX"
PRODUCT_NAME = "Drivers & Utilities"
PRODUCT_URL = "https://vortanex.example/drivers"
SIGNED_SUFFIXES = (".exe", ".dll")
# File names here are UTF-8 whatever the locale says; under the C locale
# xorriso would write each non-ASCII byte of a name as "_".
XORRISO = ["xorriso", "-no_rc", "-local_charset", "UTF-8", "-report_about", "SORRY"]


class ReleaseError(Exception):
    pass


def run(command: list[str], *, stdin: str | None = None, env: dict | None = None) -> str:
    """Runs a tool, returning what it printed; raises ReleaseError with its
    output when it fails."""
    result = subprocess.run(command, input=stdin, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise ReleaseError(f"{command[0]} failed ({result.returncode}):\n"
                           + (result.stdout + result.stderr).strip())
    return result.stdout + result.stderr


def is_signed_kind(name: str) -> bool:
    return name.lower().endswith(SIGNED_SUFFIXES)


def source_date_epoch() -> int:
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(run(["git", "-C", str(REPO), "log", "-1", "--format=%ct"]).strip())
    except (ReleaseError, FileNotFoundError, ValueError) as error:
        raise ReleaseError("no SOURCE_DATE_EPOCH and no commit time to take it from") from error


@dataclass(frozen=True)
class SigningKey:
    pfx: Path
    password: str
    # The CA a test key chains to; None for a real key, which chains to a
    # public root.
    test_ca: Path | None = None


def make_test_ca(folder: Path, name: str = "VORTANEX test code-signing CA") -> SigningKey:
    """A throw-away CA and a code-signing certificate it issued, as PKCS#12,
    in `folder`; made once and reused, so later builds sign with the same
    key. Nothing any Windows trusts."""
    def at(name: str) -> str:
        return str(folder / name)

    password_file = folder / "password"
    if not all((folder / name).is_file() for name in ("ca.pem", "signer.pfx", "password")):
        folder.mkdir(parents=True, exist_ok=True)
        os.chmod(folder, 0o700)
        password = secrets.token_urlsafe(24)
        (folder / "signer.ext").write_text("basicConstraints=critical,CA:false\n"
                                           "keyUsage=critical,digitalSignature\n"
                                           "extendedKeyUsage=codeSigning\n")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
             "-keyout", at("ca.key"), "-out", at("ca.pem"),
             "-subj", f"/O={PUBLISHER}/CN={name} (not trusted)",
             "-addext", "basicConstraints=critical,CA:true",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
             "-keyout", at("signer.key"), "-out", at("signer.csr"),
             "-subj", f"/O={PUBLISHER}/CN={PUBLISHER} (test-signed)"])
        run(["openssl", "x509", "-req", "-in", at("signer.csr"), "-days", "3650",
             "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-set_serial", "2",
             "-extfile", at("signer.ext"), "-out", at("signer.pem")])
        run(["openssl", "pkcs12", "-export", "-inkey", at("signer.key"), "-in", at("signer.pem"),
             "-out", at("signer.pfx"), "-passout", "env:SIGN_PASSWORD"],
            env=dict(os.environ, SIGN_PASSWORD=password))
        password_file.touch(mode=0o600)
        password_file.write_text(password)
    return SigningKey(folder / "signer.pfx", password_file.read_text(), folder / "ca.pem")


def signing_key(work: Path) -> SigningKey:
    pfx = os.environ.get("SIGN_PFX")
    if not pfx:
        return make_test_ca(work / "test-ca")
    if not Path(pfx).is_file():
        raise ReleaseError(f"SIGN_PFX names no file: {pfx}")
    return SigningKey(Path(pfx), os.environ.get("SIGN_PASSWORD", ""))


def sign(file: Path, key: SigningKey, epoch: int, digest: str = "sha256") -> None:
    """Signs `file` in place with the product's name and URL, dated `epoch`."""
    signed = file.with_name(file.name + ".signed")
    # A file only this user can read: Debian 12's osslsigncode reads no
    # password from standard input.
    with tempfile.TemporaryDirectory(prefix="sign-") as private:
        password = Path(private) / "password"
        password.touch(mode=0o600)
        password.write_text(key.password)
        command = ["osslsigncode", "sign", "-pkcs12", str(key.pfx), "-readpass", str(password),
                   "-h", digest, "-n", PRODUCT_NAME, "-i", PRODUCT_URL, "-time", str(epoch)]
        if os.environ.get("SIGN_TIMESTAMP_URL"):
            command += ["-ts", os.environ["SIGN_TIMESTAMP_URL"]]
        run(command + ["-in", str(file), "-out", str(signed)])
    signed.replace(file)


def make_iso(folder: Path, iso: Path, epoch: int, volume_id: str = VOLUME_ID) -> Path:
    """Writes `folder` as an ISO 9660 + Joliet image. Every date in it, the
    files' included, is `epoch`; no Rock Ridge, so no owner or mode of the
    build machine gets in."""
    for path in [folder, *folder.rglob("*")]:
        os.utime(path, (epoch, epoch))
    iso.parent.mkdir(parents=True, exist_ok=True)
    iso.unlink(missing_ok=True)
    run(XORRISO + ["-abort_on", "FAILURE", "-outdev", str(iso),
                   "-rockridge", "off", "-joliet", "on", "-compliance", "joliet_long_names",
                   "-volid", volume_id, "-publisher", PUBLISHER,
                   "-map", str(folder), "/", "-commit"],
        env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    return iso


def extract(iso: Path, dest: Path) -> Path:
    """Copies every file of the image into `dest`, under the Joliet names
    Windows shows."""
    dest.mkdir(parents=True, exist_ok=True)
    run(XORRISO + ["-read_fs", "norock", "-osirrox", "on", "-indev", str(iso), "-extract", "/", str(dest)])
    return dest


def volume_id(iso: Path) -> str:
    for line in run(XORRISO + ["-indev", str(iso), "-pvd_info"]).splitlines():
        if line.startswith("Volume Id"):
            return line.partition(":")[2].strip()
    return ""


def make_release(work: Path, out: Path) -> SigningKey:
    """The signed image at `out`, made from a disc folder in `work`."""
    out.unlink(missing_ok=True)  # a failed build leaves no older image behind
    key = signing_key(work)
    epoch = source_date_epoch()
    files = disc.disc_files()
    folder = disc.lay_out(work / "disc", files)
    for name in sorted(files):
        if is_signed_kind(name):
            sign(folder / name, key, epoch)
    make_iso(folder, out, epoch)
    return key


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("make", help="lay out, sign and write the image")
    make.add_argument("--work", type=Path, default=REPO / "build" / "release")
    make.add_argument("--out", type=Path, default=REPO / "dist" / IMAGE_NAME)
    unpack = commands.add_parser("extract", help="copy an image's files into a folder")
    unpack.add_argument("iso", type=Path)
    unpack.add_argument("dest", type=Path)
    args = parser.parse_args()
    try:
        if args.command == "extract":
            extract(args.iso, args.dest)
            return 0
        key = make_release(args.work, args.out)
    except (ReleaseError, FileNotFoundError) as error:
        print(f"disc_image.py: {error}", file=sys.stderr)
        return 1
    digest = hashlib.sha256(args.out.read_bytes()).hexdigest()
    print(f"{args.out}: {args.out.stat().st_size} bytes, sha256 {digest}")
    if key.test_ca:
        print(f"TEST-SIGNED: signed by a throw-away test CA ({key.test_ca}) that no Windows "
              "trusts; set SIGN_PFX and SIGN_PASSWORD to sign for release.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
