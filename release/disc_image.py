"""The disc image a vendor ships: a payload (the vendor's folder, or our
sample one) with our Launcher.exe, WinIo.dll, Ostrel.dll and autorun.inf
added (tools/disc.py), our three files Authenticode-signed for every Windows
from XP on, written as an ISO 9660 + Joliet image and checked
(release/disc_check.py) before it is kept. Beside the image go the detached
signatures of every file it signed (signatures/NAME.p7s) and SHA256SUMS.

    python3 release/disc_image.py make [--payload DIR [--sign-payload]] [--ca CA.pem]
                                       [--work build/release] [--out dist/drivers-and-utilities.iso]
    python3 release/disc_image.py make --attach-signatures DIR [--payload DIR] [--ca CA.pem] ...
    python3 release/disc_image.py extract ISO DIR

A payload's programs keep their signatures; unsigned ones are reported and
signed only with --sign-payload (the sample payload, ours, always is).
Each signed file gets a SHA-1 signature, which Windows XP and Vista check,
with a SHA-256 one nested in it.

--attach-signatures DIR makes the signed image without any key: it builds
the unsigned files as usual and puts the published signatures from DIR back
on them. From the same commit (and payload) that gives the published image
byte for byte; when DIR has a SHA256SUMS beside it, the image is compared
with it.

Environment:
  SIGN_PFX, SIGN_PASSWORD  the signing key (PKCS#12) and its password. Without
                           SIGN_PFX a throw-away test CA and signer are made in
                           WORK/test-ca and kept for later builds: test-signed.
  SIGN_TIMESTAMP_URL       an RFC 3161 time-stamping service for both
                           signatures; off by default, and a time stamp makes
                           every signing's bytes differ (attaching the
                           published signatures still reproduces them).
  SOURCE_DATE_EPOCH        the time written into signatures and the image;
                           by default the commit's time.

The image is checked against --ca, else the test CA when test-signed, else
this machine's CAs. The password reaches openssl through its environment and
osslsigncode through a file only this user can read, never a command line.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import secrets
import shutil
import struct
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
for folder in ("tools", "checks"):
    sys.path.insert(0, str(REPO / folder))
import disc  # noqa: E402  (tools/disc.py: the one definition of the disc)
import pe_check  # noqa: E402

IMAGE_NAME = "drivers-and-utilities.iso"
# ECMA-119 wants [A-Z0-9_]; Joliet keeps 16 characters. Windows shows
# autorun.inf's label instead where it reads one.
VOLUME_ID = "DRIVERS_UTILS"
PUBLISHER = "VORTANEX"
PRODUCT_NAME = "Drivers & Utilities"
PRODUCT_URL = "https://vortanex.example/drivers"
# The first for Windows XP and Vista, which check no other; the second
# nested in it for every later Windows.
SIGNATURE_DIGESTS = ("sha1", "sha256")
SYSTEM_CAS = Path("/etc/ssl/certs/ca-certificates.crt")
SIGNATURE_SUFFIX = ".p7s"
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


def sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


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


def sign(file: Path, key: SigningKey, epoch: int, digests: tuple = SIGNATURE_DIGESTS) -> None:
    """Signs `file` in place with the product's name and URL, dated `epoch`:
    a signature with the first digest, each further one nested in it."""
    signed = file.with_name(file.name + ".signed")
    # A file only this user can read: Debian 12's osslsigncode reads no
    # password from standard input.
    with tempfile.TemporaryDirectory(prefix="sign-") as private:
        password = Path(private) / "password"
        password.touch(mode=0o600)
        password.write_text(key.password)
        for index, digest in enumerate(digests):
            command = ["osslsigncode", "sign", "-pkcs12", str(key.pfx), "-readpass", str(password),
                       "-h", digest, "-n", PRODUCT_NAME, "-i", PRODUCT_URL, "-time", str(epoch)]
            if index:
                command.append("-nest")
            if os.environ.get("SIGN_TIMESTAMP_URL"):
                command += ["-ts", os.environ["SIGN_TIMESTAMP_URL"]]
            run(command + ["-in", str(file), "-out", str(signed)])
            signed.replace(file)


def extract_signature(file: Path, signature: Path) -> None:
    """The signature of `file` (all of it, nested ones included), as DER."""
    signature.parent.mkdir(parents=True, exist_ok=True)
    signature.unlink(missing_ok=True)
    run(["osslsigncode", "extract-signature", "-in", str(file), "-out", str(signature)])


def attach_signature(file: Path, signature: Path, ca: Path) -> None:
    """Puts a detached signature back on the unsigned `file`, in place.
    osslsigncode verifies it against `ca` first, so a signature that doesn't
    fit the file fails here."""
    signed = file.with_name(file.name + ".signed")
    signed.unlink(missing_ok=True)
    try:
        run(["osslsigncode", "attach-signature", "-sigin", str(signature), "-CAfile", str(ca),
             "-in", str(file), "-out", str(signed)])
    except ReleaseError as error:
        signed.unlink(missing_ok=True)
        raise ReleaseError(f"the signature {signature} does not fit {file.name} as built here "
                           "(another commit, payload or build?)") from error
    signed.replace(file)


def is_pe(path: Path) -> bool:
    """A Windows program or library, whatever its name."""
    with path.open("rb") as f:
        head = f.read(64)
        if len(head) < 64 or head[:2] != b"MZ":
            return False
        f.seek(struct.unpack_from("<I", head, 0x3C)[0])
        return f.read(4) == b"PE\0\0"


def is_signed(path: Path) -> bool:
    """Whether a PE file carries an Authenticode signature (its security
    directory is not empty)."""
    try:
        return pe_check.PeImage(path.read_bytes()).directory(4)[1] != 0
    except (pe_check.PeError, struct.error):
        return False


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


@dataclass(frozen=True)
class Release:
    image: Path
    key: SigningKey | None  # None when the signatures were attached
    signed: list            # paths on the disc of the files it signed
    unsigned: list          # the payload's programs left unsigned
    check: list             # the disc check's lines


def published_digest(sums: Path) -> str | None:
    """The image's sha256 in a SHA256SUMS file, if it lists one image."""
    if not sums.is_file():
        return None
    images = [line.split()[0] for line in sums.read_text().splitlines()
              if line.strip().endswith(".iso")]
    return images[0] if len(images) == 1 else None


def write_sums(folder: Path, files: list[Path]) -> Path:
    sums = folder / "SHA256SUMS"
    sums.write_text("".join(f"{sha256(f)}  {f.relative_to(folder).as_posix()}\n"
                            for f in sorted(files)))
    return sums


def make_release(work: Path, out: Path, payload: Path | None = None, sign_payload: bool | None = None,
                 attach: Path | None = None, ca: Path | None = None) -> Release:
    """The signed, checked image at `out` from a disc folder in `work`,
    with signatures/ and SHA256SUMS beside it. The sample payload is ours
    and always signed; a vendor's programs only with `sign_payload`. With
    `attach`, the signatures in that folder are attached instead of signing."""
    import disc_check  # it reads this module's names

    out.unlink(missing_ok=True)  # a failed build leaves no older image behind
    epoch = source_date_epoch()
    try:
        files = disc.disc_files(payload=payload)
    except disc.PayloadError as error:
        raise ReleaseError(str(error)) from error
    folder = disc.lay_out(work / "disc", files)
    programs = [name for name in sorted(files) if is_pe(folder / name)]
    ours = [name for name in programs if name in disc.LAUNCHER_FILES]
    unsigned = [name for name in programs if name not in ours and not is_signed(folder / name)]
    signatures = out.parent / "signatures"
    if attach:
        key = None
        # Attached before signatures/ is written anew: it may be this folder.
        published = {p.relative_to(attach).as_posix()[:-len(SIGNATURE_SUFFIX)]: p
                     for p in attach.rglob("*" + SIGNATURE_SUFFIX)}
        to_sign = [name for name in programs if name in published]
        absent = sorted(set(ours) - set(to_sign)) + sorted(set(published) - set(programs))
        if absent:
            raise ReleaseError(f"{attach} does not fit this disc: no signature for, or no file "
                               f"to attach to: {', '.join(absent)}")
        expected = published_digest(attach.parent / "SHA256SUMS")
        ca = ca or SYSTEM_CAS
        for name in to_sign:
            attach_signature(folder / name, published[name], ca)
    else:
        key = signing_key(work)
        ca = ca or key.test_ca or SYSTEM_CAS
        expected = None
        to_sign = ours + (unsigned if (payload is None if sign_payload is None else sign_payload) else [])
        for name in to_sign:
            sign(folder / name, key, epoch)
    unsigned = [name for name in unsigned if name not in to_sign]
    if signatures.exists():
        shutil.rmtree(signatures)
    for name in to_sign:
        extract_signature(folder / name, signatures / (name + SIGNATURE_SUFFIX))
    make_iso(folder, out, epoch)
    write_sums(out.parent, [out, *signatures.rglob("*" + SIGNATURE_SUFFIX)])

    lines = disc_check.check_disc(out, [ca], built=disc.dist_dir(disc.SHIPPED_BUILD))
    faults = [line for line in lines if line.startswith("FAIL")]
    if faults:
        out.unlink()
        hint = ("\n(--ca names the CA your key chains to)"
                if any("does not chain" in fault for fault in faults) else "")
        raise ReleaseError("the disc check rejects the image, so it was not kept:\n"
                           + "\n".join(faults) + hint)
    if expected and expected != sha256(out):
        raise ReleaseError(f"{out} differs from the image that {attach.parent / 'SHA256SUMS'} lists "
                           "(kept to compare; another commit, payload or SOURCE_DATE_EPOCH?)")
    return Release(out, key, to_sign, unsigned, lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("make", help="lay out, sign, write and check the image")
    make.add_argument("--payload", type=Path, help="the vendor's folder (default: our sample payload)")
    make.add_argument("--sign-payload", action="store_true",
                      help="sign the payload's unsigned programs too")
    make.add_argument("--attach-signatures", type=Path, metavar="DIR",
                      help="attach these published signatures instead of signing")
    make.add_argument("--ca", type=Path, help="the CA the image's signatures must chain to")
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
        release = make_release(args.work, args.out, args.payload, args.sign_payload or None,
                               args.attach_signatures, args.ca)
    except (ReleaseError, FileNotFoundError) as error:
        print(f"disc_image.py: {error}", file=sys.stderr)
        return 1
    import disc_check
    print("\n".join(release.check + disc_check.plan_matrix(disc_check.PLAN_MATRIX)))
    digest = sha256(args.out)
    print(f"{args.out}: {args.out.stat().st_size} bytes, sha256 {digest}")
    done = "Attached the published signatures to" if args.attach_signatures else "Signed"
    print(f"{done} {', '.join(release.signed)}; the detached signatures are in "
          f"{args.out.parent / 'signatures'}, the digests in {args.out.parent / 'SHA256SUMS'}.")
    if release.unsigned:
        print(f"UNSIGNED: the payload's {', '.join(release.unsigned)} "
              "(--sign-payload signs them).")
    if args.attach_signatures and published_digest(args.attach_signatures.parent / "SHA256SUMS"):
        print(f"Identical to the image that {args.attach_signatures.parent / 'SHA256SUMS'} lists.")
    if release.key and release.key.test_ca:
        print(f"TEST-SIGNED: signed by a throw-away test CA ({release.key.test_ca}) that no Windows "
              "trusts; set SIGN_PFX and SIGN_PASSWORD to sign for release.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
