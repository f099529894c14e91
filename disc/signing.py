"""Authenticode signing for every Windows from XP on, through osslsigncode
and openssl: a throw-away test CA, signing (SHA-1 with SHA-256 nested),
detached signatures taken off and put back, and the one reading of
osslsigncode's verdict that the disc check and the tests share.

The password reaches openssl through its environment and osslsigncode
through a file only this user can read, never a command line.
"""

from __future__ import annotations

import os
import secrets
import tempfile
from dataclasses import dataclass
from pathlib import Path

import commands
from disc import layout

# The first for Windows XP and Vista, which check no other; the second
# nested in it for every later Windows.
SIGNATURE_DIGESTS = ("sha1", "sha256")
SYSTEM_CAS = Path("/etc/ssl/certs/ca-certificates.crt")
SIGNATURE_SUFFIX = ".p7s"
# Local work; a time-stamping service over the network gets the same room.
LIMIT_S = 120


@dataclass(frozen=True)
class SigningKey:
    pfx: Path
    password: str
    # The CA a test key chains to; None for a real key, which chains to a
    # public root.
    test_ca: Path | None = None


def _run(argv: list[str], env: dict | None = None) -> str:
    return commands.run(argv, env=env, timeout=LIMIT_S).output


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
        _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
              "-keyout", at("ca.key"), "-out", at("ca.pem"),
              "-subj", f"/O={layout.PUBLISHER}/CN={name} (not trusted)",
              "-addext", "basicConstraints=critical,CA:true",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        _run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
              "-keyout", at("signer.key"), "-out", at("signer.csr"),
              "-subj", f"/O={layout.PUBLISHER}/CN={layout.PUBLISHER} (test-signed)"])
        _run(["openssl", "x509", "-req", "-in", at("signer.csr"), "-days", "3650",
              "-CA", at("ca.pem"), "-CAkey", at("ca.key"), "-set_serial", "2",
              "-extfile", at("signer.ext"), "-out", at("signer.pem")])
        _run(["openssl", "pkcs12", "-export", "-inkey", at("signer.key"), "-in", at("signer.pem"),
              "-out", at("signer.pfx"), "-passout", "env:SIGN_PASSWORD"],
             env=dict(os.environ, SIGN_PASSWORD=password))
        password_file.touch(mode=0o600)
        password_file.write_text(password)
    return SigningKey(folder / "signer.pfx", password_file.read_text(), folder / "ca.pem")


def signing_key(work: Path) -> SigningKey:
    """SIGN_PFX and SIGN_PASSWORD, or a test CA kept in WORK/test-ca."""
    pfx = os.environ.get("SIGN_PFX")
    if not pfx:
        return make_test_ca(work / "test-ca")
    if not Path(pfx).is_file():
        raise FileNotFoundError(f"SIGN_PFX names no file: {pfx}")
    return SigningKey(Path(pfx), os.environ.get("SIGN_PASSWORD", ""))


def sign(file: Path, key: SigningKey, epoch: int, digests: tuple = SIGNATURE_DIGESTS) -> None:
    """Signs `file` in place with the product's name and URL, dated `epoch`:
    a signature with the first digest, each further one nested in it.
    SIGN_TIMESTAMP_URL adds an RFC 3161 time stamp to each."""
    signed = file.with_name(file.name + ".signed")
    # A file only this user can read: Debian 12's osslsigncode reads no
    # password from standard input.
    with tempfile.TemporaryDirectory(prefix="sign-") as private:
        password = Path(private) / "password"
        password.touch(mode=0o600)
        password.write_text(key.password)
        for index, digest in enumerate(digests):
            command = ["osslsigncode", "sign", "-pkcs12", str(key.pfx), "-readpass", str(password),
                       "-h", digest, "-n", layout.PRODUCT_NAME, "-i", layout.PRODUCT_URL,
                       "-time", str(epoch)]
            if index:
                command.append("-nest")
            if os.environ.get("SIGN_TIMESTAMP_URL"):
                command += ["-ts", os.environ["SIGN_TIMESTAMP_URL"]]
            _run(command + ["-in", str(file), "-out", str(signed)])
            signed.replace(file)


def extract_signature(file: Path, signature: Path) -> None:
    """The signature of `file` (all of it, nested ones included), as DER."""
    signature.parent.mkdir(parents=True, exist_ok=True)
    signature.unlink(missing_ok=True)
    _run(["osslsigncode", "extract-signature", "-in", str(file), "-out", str(signature)])


class SignatureMismatch(Exception):
    pass


def attach_signature(file: Path, signature: Path, ca: Path) -> None:
    """Puts a detached signature back on the unsigned `file`, in place.
    osslsigncode verifies it against `ca` first, so a signature that doesn't
    fit the file fails here with SignatureMismatch."""
    signed = file.with_name(file.name + ".signed")
    signed.unlink(missing_ok=True)
    try:
        _run(["osslsigncode", "attach-signature", "-sigin", str(signature), "-CAfile", str(ca),
              "-in", str(file), "-out", str(signed)])
    except commands.CommandFailed as error:
        signed.unlink(missing_ok=True)
        if error.returncode is None:  # osslsigncode missing, not starting or hung
            raise
        raise SignatureMismatch(f"the signature {signature} does not fit {file.name} as built "
                                "here (another commit, payload or build?)") from error
    signed.replace(file)


def without_signature(file: Path) -> bytes:
    """The file as it was before signing; an unsigned file as it is."""
    with tempfile.TemporaryDirectory(prefix="unsigned-") as scratch:
        out = Path(scratch) / "unsigned"
        result = commands.run(["osslsigncode", "remove-signature", "-in", str(file),
                               "-out", str(out)], timeout=LIMIT_S, check=False)
        return out.read_bytes() if result.returncode == 0 else file.read_bytes()


@dataclass(frozen=True)
class Signature:
    digest: str       # "SHA1", "SHA256"...
    verified: bool    # osslsigncode's "Signature verification: ok"
    mismatch: bool    # the file changed after signing
    unchained: bool   # the chain reaches none of the CAs
    description: str  # the product name it was signed for
    timestamped: bool  # a time stamp that verifies
    timestamp_chain: tuple[str, ...]  # subjects of the time stamp's certificates


def _field(block: str, name: str) -> str:
    for line in block.splitlines():
        key, _, value = line.partition(":")
        if key.strip() == name:
            return value.strip()
    return ""


def parse_verify(output: str) -> list[Signature] | None:
    """osslsigncode verify's report as signatures, primary first; None when
    the file has none. osslsigncode 2.x prints one block per signature, each
    opening with "Signature Index: n"."""
    if "No signature found" in output:
        return None
    found = []
    for block in output.split("Signature Index:")[1:] or [output]:
        stamp = block.partition("Timestamp verified using:")[2].partition(
            "Timestamp Server Signature")[0]
        found.append(Signature(
            digest=_field(block, "Message digest algorithm"),
            verified="Signature verification: ok" in block,
            mismatch="MISMATCH" in block or "Signature mismatch" in block,
            # Worded differently by osslsigncode 2.5 (Debian 12) and later ones.
            unchained=("unable to get local issuer certificate" in block
                       or "Failed signing certificate chain" in block),
            description=_field(block, "Text description"),
            timestamped=("Timestamp Server Signature verification: ok" in block
                         and "Timestamp is not available" not in block),
            timestamp_chain=tuple(line.split("Subject:", 1)[1].strip()
                                  for line in stamp.splitlines() if "Subject:" in line)))
    return found


def verify(file: Path, ca_file: Path, tsa_ca_file: Path | None = None) -> list[Signature] | None:
    """The file's signatures as osslsigncode finds them against `ca_file`."""
    result = commands.run(["osslsigncode", "verify", "-CAfile", str(ca_file),
                           "-TSA-CAfile", str(tsa_ca_file or ca_file), "-in", str(file)],
                          timeout=LIMIT_S, check=False)
    return parse_verify(result.output)
