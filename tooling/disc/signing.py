"""Authenticode signing for every Windows from XP on, through osslsigncode
and openssl: a throw-away test CA, signing (SHA-1 with SHA-256 nested) with
a key file or with a key kept in a token (PKCS#11), detached signatures
taken off and put back, and the one reading of osslsigncode's verdict that
the disc check and the tests share.

The password reaches openssl through its environment and osslsigncode
through a file only this user can read, never a command line. A token's
PIN reaches osslsigncode only as the file its owner gave (SIGN_PIN_FILE):
it is never copied, and a `pkcs11:` URI that carries a PIN is refused.
"""

from __future__ import annotations

import os
import re
import secrets
import stat
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable

from tooling import processes
from tooling import errors
from tooling.disc import layout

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

    def arguments(self, private: Path) -> list[str]:
        """osslsigncode's options for this key; its password goes into a
        file in `private`, a folder only this user can read."""
        password = private / "password"
        password.touch(mode=0o600)
        password.write_text(self.password)
        return ["-pkcs12", str(self.pfx), "-readpass", str(password)]


# The settings of a key kept in a token, as the environment names them.
TOKEN_SETTINGS = ("SIGN_PKCS11_MODULE", "SIGN_PKCS11_KEY", "SIGN_PKCS11_CERT", "SIGN_PIN_FILE")
PKCS11_SCHEME = "pkcs11:"


@dataclass(frozen=True)
class TokenKey:
    """A key that never leaves its token (a USB token, an HSM, a cloud key
    service), reached through the token's PKCS#11 module."""
    module: Path   # the module, by its full path
    key: str       # RFC 7512 URI of the private key
    cert: str      # the certificate chain as a PEM file, or a pkcs11: URI of the certificate
    pin_file: Path
    # A token's certificate chains to a public root, or to the CA --ca names.
    test_ca = None

    def arguments(self, private: Path) -> list[str]:
        certificate = (["-pkcs11cert", self.cert] if self.cert.startswith(PKCS11_SCHEME)
                       else ["-certs", self.cert])
        return ["-pkcs11module", str(self.module), "-key", self.key, *certificate,
                "-readpass", str(self.pin_file)]


class TokenError(errors.EnvironmentProblem):
    """Signing through the token failed, for a reason its user can mend:
    the message says which, in one line."""

    def __init__(self, message: str, answered: bool = True):
        super().__init__(message)
        # False when the token never got as far as the key: it isn't there.
        self.answered = answered
        # The file's first signature was made, a nested one failed.
        self.partway = False


def _run(argv: list[str], env: dict | None = None) -> str:
    return processes.run(argv, env=env, timeout=LIMIT_S).output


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


def signing_key(work: Path) -> SigningKey | TokenKey:
    """The token that SIGN_PKCS11_* name, or SIGN_PFX and SIGN_PASSWORD, or
    a test CA kept in WORK/test-ca."""
    if uses_token():
        return token_key()
    pfx = os.environ.get("SIGN_PFX")
    if not pfx:
        return make_test_ca(work / "test-ca")
    if not Path(pfx).is_file():
        raise FileNotFoundError(f"SIGN_PFX names no file: {pfx}")
    return SigningKey(Path(pfx), os.environ.get("SIGN_PASSWORD", ""))


def uses_token() -> bool:
    return any(os.environ.get(name) for name in TOKEN_SETTINGS)


def check_settings() -> None:
    """Refuses a token's settings that can't work, before anything is built."""
    if uses_token():
        token_key()


def _pkcs11_uri(name: str, value: str, kind: str) -> str:
    if not value.startswith(PKCS11_SCHEME):
        raise errors.EnvironmentProblem(
            f"{name} is {value!r}, not a pkcs11: URI of the {kind} (p11tool --list-all or "
            "pkcs11-tool -O names them)")
    attributes = re.split(r"[;?&]", value[len(PKCS11_SCHEME):])
    if any(a.split("=", 1)[0].lower() in ("pin-value", "pin-source") for a in attributes):
        raise errors.EnvironmentProblem(
            f"{name} carries a PIN, which would show on a command line: "
            "leave it out and name a file that holds it in SIGN_PIN_FILE")
    return value


def token_key() -> TokenKey:
    """The token that SIGN_PKCS11_MODULE, SIGN_PKCS11_KEY, SIGN_PKCS11_CERT
    and SIGN_PIN_FILE name, all four of them."""
    if os.environ.get("SIGN_PFX"):
        raise errors.EnvironmentProblem(
            "SIGN_PFX and SIGN_PKCS11_* are both set: sign with one key, the file or the token")
    missing = [name for name in TOKEN_SETTINGS if not os.environ.get(name)]
    if missing:
        raise errors.EnvironmentProblem(
            f"signing with a token needs all of {', '.join(TOKEN_SETTINGS)}; "
            f"{', '.join(missing)} {'is' if len(missing) == 1 else 'are'} not set")
    module = Path(os.environ["SIGN_PKCS11_MODULE"])
    # A bare name would be looked for along the library path, which
    # whoever sets LD_LIBRARY_PATH chooses.
    if not module.is_absolute():
        raise errors.EnvironmentProblem(
            f"SIGN_PKCS11_MODULE is {str(module)!r}: name the module by its full path")
    if not module.is_file():
        raise errors.EnvironmentProblem(
            f"the PKCS#11 module can't be loaded: SIGN_PKCS11_MODULE names no file: {module}")
    key = _pkcs11_uri("SIGN_PKCS11_KEY", os.environ["SIGN_PKCS11_KEY"], "private key")
    cert = os.environ["SIGN_PKCS11_CERT"]
    if cert.startswith(PKCS11_SCHEME):
        _pkcs11_uri("SIGN_PKCS11_CERT", cert, "certificate")
    elif not Path(cert).is_file():
        raise errors.EnvironmentProblem(
            f"SIGN_PKCS11_CERT names neither a file (the certificate chain, PEM) nor a pkcs11: "
            f"URI: {cert}")
    pin_file = Path(os.environ["SIGN_PIN_FILE"])
    if not pin_file.is_file():
        raise errors.EnvironmentProblem(f"SIGN_PIN_FILE names no file: {pin_file}")
    if pin_file.stat().st_mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise errors.EnvironmentProblem(
            f"SIGN_PIN_FILE {pin_file} may be read by others than its owner: chmod 600 it")
    return TokenKey(module, key, cert, pin_file)


# What osslsigncode, OpenSSL's PKCS#11 engine (libp11) and the module say
# -> what the token's user reads, and whether the token answered (got as
# far as the key). The first that matches counts: a refused PIN, a missing
# token or module also leave "the private key was not found" behind them.
TOKEN_FAILURES = (
    (r"PIN incorrect|PIN_INCORRECT|PIN len range|PIN_LEN_RANGE",
     "the token refused the PIN in SIGN_PIN_FILE", True),
    (r"PIN locked|PIN_LOCKED", "the token's PIN is locked (too many wrong PINs)", True),
    (r"No matching initialized token|Token not present|TOKEN_NOT_PRESENT|Device removed"
     r"|DEVICE_REMOVED", "no token that SIGN_PKCS11_KEY names is present", False),
    (r"Unable to load (PKCS#11 )?module",
     "the PKCS#11 module in SIGN_PKCS11_MODULE can't be loaded", False),
    (r"key values mismatch|consistency of a private key",
     "the certificate does not match the key: SIGN_PKCS11_CERT is not the certificate of "
     "SIGN_PKCS11_KEY", True),
    (r"The private key was not found",
     "no private key that SIGN_PKCS11_KEY names is on the token", True),
    (r"The certificate was not found",
     "no certificate that SIGN_PKCS11_CERT names is on the token", True),
)


def token_failure(output: str) -> TokenError | None:
    """What osslsigncode's output says went wrong with the token; None when
    it is no fault of the token's (a time-stamping service, a file)."""
    for pattern, meaning, answered in TOKEN_FAILURES:
        if re.search(pattern, output, re.IGNORECASE):
            return TokenError(meaning, answered)
    return None


def sign(file: Path, key: SigningKey | TokenKey, epoch: int,
         digests: tuple = SIGNATURE_DIGESTS) -> None:
    """Signs `file` in place with the product's name and URL, dated `epoch`:
    a signature with the first digest, each further one nested in it.
    SIGN_TIMESTAMP_URL adds an RFC 3161 time stamp to each. A token's
    failure raises TokenError, with `file` as it was."""
    signed = file.with_name(file.name + ".signed")
    # A file only this user can read: Debian 12's osslsigncode reads no
    # password from standard input.
    with tempfile.TemporaryDirectory(prefix="sign-") as private:
        secret = key.arguments(Path(private))
        for index, digest in enumerate(digests):
            command = ["osslsigncode", "sign", *secret,
                       "-h", digest, "-n", layout.PRODUCT_NAME, "-i", layout.PRODUCT_URL,
                       "-time", str(epoch)]
            if index:
                command.append("-nest")
            if os.environ.get("SIGN_TIMESTAMP_URL"):
                command += ["-ts", os.environ["SIGN_TIMESTAMP_URL"]]
            try:
                _run(command + ["-in", str(file), "-out", str(signed)])
            except processes.CommandFailed as error:
                signed.unlink(missing_ok=True)
                if isinstance(key, TokenKey) and error.returncode is not None and (
                        found := token_failure(error.output)):
                    found.partway = index > 0
                    raise found from error
                raise
            signed.replace(file)


def sign_each(files: Iterable[tuple[str, Path]], key: SigningKey | TokenKey, epoch: int) -> None:
    """Signs each (name, file) in turn. A token that answered for one file
    and is gone at a later one was removed mid-release, which is said as
    such."""
    done: list[str] = []
    for name, file in files:
        try:
            sign(file, key, epoch)
        except TokenError as error:
            if (done or error.partway) and not error.answered:
                signed = ", ".join(done + [f"the first signature of {name}"] * error.partway)
                raise TokenError(f"the token went away in the middle of the release, after "
                                 f"signing {signed} ({error})", answered=False) from error
            raise
        done.append(name)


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
    except processes.CommandFailed as error:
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
        result = processes.run(["osslsigncode", "remove-signature", "-in", str(file),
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
    signer: str = ""  # the subject of the certificate that signed, a key file's or a token's
    issuer: str = ""  # and its issuer's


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
        signer = block.partition("Signer's certificate:")[2].partition("Serial")[0]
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
                                  for line in stamp.splitlines() if "Subject:" in line),
            signer=_field(signer, "Subject"), issuer=_field(signer, "Issuer")))
    return found


def verify(file: Path, ca_file: Path, tsa_ca_file: Path | None = None) -> list[Signature] | None:
    """The file's signatures as osslsigncode finds them against `ca_file`."""
    result = processes.run(["osslsigncode", "verify", "-CAfile", str(ca_file),
                           "-TSA-CAfile", str(tsa_ca_file or ca_file), "-in", str(file)],
                          timeout=LIMIT_S, check=False)
    return parse_verify(result.output)
