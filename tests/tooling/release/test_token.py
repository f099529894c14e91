"""A release signed with a key that never leaves its token, against a real
software token: SoftHSM2, set up in a temporary folder (SOFTHSM2_CONF) once
for this module, with a key pair generated on it that can't be taken out
and a certificate for it from the test-signed release's CA. The release
signed through the module verifies and chains to that CA, holds no private
key, shows the PIN on no command line, and is the test-signed release but
for its signatures; each way the token fails is said in one line with the
machine's exit code, the previous release as it was."""

from __future__ import annotations

import os
import secrets
import shutil
import sys
import threading
from dataclasses import dataclass
from pathlib import Path
from urllib.parse import quote

import pytest

from tooling import processes
from tooling import errors
from tests.tooling.helpers import (
    ISO, RELEASE, WORK, a_release, check, fake_program, files_below, path_first)
from tooling.disc import file_list, iso, layout, pe, signing
from tests.tooling.disc.test_timestamp import tsa_url  # noqa: F401 (fixture)
from tooling.release import make

MODULE = Path("/usr/lib/softhsm/libsofthsm2.so")
LABEL = "Kestrin signing"
SUBJECT = f"/O={layout.PUBLISHER}/CN={layout.PUBLISHER} (token)"
# As openssl shows it, and the evidence page with it.
SUBJECT_SHOWN = f"O = {layout.PUBLISHER}, CN = {layout.PUBLISHER} (token)"
LIMIT_S = 600


@dataclass(frozen=True)
class Token:
    folder: Path  # its SOFTHSM2_CONF and the token's own folder
    pin: str
    chain: Path   # its certificate and the CA's, PEM

    @property
    def conf(self) -> Path:
        return self.folder / "softhsm2.conf"

    def uri(self, kind: str, name: str = "signer") -> str:
        return f"pkcs11:token={quote(LABEL)};object={name};type={kind}"

    def settings(self, **changes: str) -> dict[str, str]:
        """The environment a release signs through this token with."""
        settings = {"SOFTHSM2_CONF": str(self.conf), "SIGN_PKCS11_MODULE": str(MODULE),
                    "SIGN_PKCS11_KEY": self.uri("private"), "SIGN_PKCS11_CERT": str(self.chain),
                    "SIGN_PIN_FILE": str(self.folder / "pin")}
        return {**settings, **changes}

    def copy(self, folder: Path) -> Token:
        """The same token in another folder: one test may remove it."""
        shutil.copytree(self.folder, folder)
        folder.joinpath("softhsm2.conf").write_text(self.conf.read_text().replace(
            str(self.folder), str(folder)))
        return Token(folder, self.pin, folder / self.chain.name)


def make_token(folder: Path, ca_folder: Path) -> Token:
    """A SoftHSM2 token in `folder`: an RSA key pair generated on it, not
    extractable, and the certificate the CA in `ca_folder` issued for it,
    on the token and as a PEM chain. Its PIN goes on the setup's command
    lines only, before any release."""
    (folder / "tokens").mkdir(parents=True)
    token = Token(folder, secrets.token_hex(8), folder / "chain.pem")
    token.conf.write_text(f"directories.tokendir = {folder / 'tokens'}\n"
                          "objectstore.backend = file\nlog.level = ERROR\n")
    env = dict(os.environ, SOFTHSM2_CONF=str(token.conf))

    def run(*argv: str) -> None:
        processes.run(list(argv), env=env, timeout=LIMIT_S)

    tool = ["pkcs11-tool", "--module", str(MODULE), "--token-label", LABEL]
    run("softhsm2-util", "--init-token", "--free", "--label", LABEL,
        "--so-pin", secrets.token_hex(8), "--pin", token.pin)
    run(*tool, "--login", "--pin", token.pin, "--keypairgen", "--key-type", "rsa:2048",
        "--id", "01", "--label", "signer")
    run(*tool, "--read-object", "--type", "pubkey", "--id", "01", "-o", str(folder / "key.der"))
    run("openssl", "pkey", "-pubin", "-inform", "DER", "-in", str(folder / "key.der"),
        "-out", str(folder / "key.pem"))
    run("openssl", "x509", "-new", "-force_pubkey", str(folder / "key.pem"), "-subj", SUBJECT,
        "-CA", str(ca_folder / "ca.pem"), "-CAkey", str(ca_folder / "ca.key"),
        "-set_serial", "7", "-days", "3650", "-extfile", str(ca_folder / "signer.ext"),
        "-out", str(folder / "signer.pem"))
    run("openssl", "x509", "-in", str(folder / "signer.pem"), "-outform", "DER",
        "-out", str(folder / "signer.der"))
    run(*tool, "--login", "--pin", token.pin, "--write-object", str(folder / "signer.der"),
        "--type", "cert", "--id", "01", "--label", "signer")
    token.chain.write_bytes((folder / "signer.pem").read_bytes()
                            + (ca_folder / "ca.pem").read_bytes())
    pin = folder / "pin"
    pin.touch(mode=0o600)
    pin.write_text(token.pin + "\n")
    return token


@pytest.fixture(scope="module")
def token(key, tmp_path_factory) -> Token:
    return make_token(tmp_path_factory.mktemp("softhsm") / "token", WORK / "test-ca")


class Watch:
    """Every process's command line and environment read over and over
    while a release runs: whether any holds the PIN, and how many of the
    signing commands were caught."""

    def __init__(self, pin: str):
        self.pin = pin.encode()
        self.holding_pin: set[str] = set()
        self.signing_seen = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def _watch(self) -> None:
        # A process that was there before the release can't have been given
        # the PIN: each sweep reads only the others, so that on a busy
        # machine it stays short. A pause between sweeps leaves the release
        # its processor; each signing command runs for several of them.
        before = set(Path("/proc").iterdir())
        while not self._stop.wait(0.005):
            for proc in Path("/proc").iterdir():
                if proc in before:
                    continue
                try:
                    cmdline = (proc / "cmdline").read_bytes()
                    environ = (proc / "environ").read_bytes()
                except OSError:
                    continue
                if self.pin in cmdline or self.pin in environ:
                    self.holding_pin.add(cmdline.replace(b"\0", b" ").decode(errors="replace"))
                if b"osslsigncode\0sign\0-pkcs11module" in cmdline:
                    self.signing_seen += 1

    def __enter__(self) -> Watch:
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._stop.set()
        self._thread.join()


def without_signatures(folder: Path) -> dict[str, bytes]:
    """Each file below `folder` with its signature removed, and the file
    list too (it names the signed files' digests)."""
    return {name: file_list.without_file_list(signing.without_signature(folder / name))
            if pe.is_signed(folder / name) else data
            for name, data in files_below(folder).items()}


def test_a_release_signed_through_the_token(token, key, tmp_path, monkeypatch):
    """Signed through the module: every file the test-signed release signs,
    both signatures each, chaining to the CA (python3 -m tooling disc_check --ca), the
    evidence page naming the token's certificate; no test CA made, no
    private key or PIN in the work folder or the release, the PIN on no
    process's command line or environment while it runs; and the image is
    the test-signed one but for the signatures."""
    listed = processes.run(["pkcs11-tool", "--module", str(MODULE), "--token-label", LABEL,
                           "--list-objects", "--type", "privkey", "--login", "--pin", token.pin],
                          env=dict(os.environ, SOFTHSM2_CONF=str(token.conf)),
                          timeout=LIMIT_S)
    assert "never extractable" in listed.stdout, listed.stdout
    for name in ("SIGN_PFX", "SIGN_PASSWORD", "SIGN_TIMESTAMP_URL"):
        monkeypatch.delenv(name, raising=False)
    for name, value in token.settings().items():
        monkeypatch.setenv(name, value)
    out, work = tmp_path / "release", tmp_path / "work"
    with Watch(token.pin) as watch:
        release = make.make_release(out, work, ca=key.test_ca, runs=False)
    assert watch.holding_pin == set()
    assert watch.signing_seen > 0, "no signing command was caught running"
    assert isinstance(release.key, signing.TokenKey)
    assert sorted(release.signed) == sorted(
        p.relative_to(RELEASE / make.SIGNATURES).as_posix()[:-len(signing.SIGNATURE_SUFFIX)]
        for p in (RELEASE / make.SIGNATURES).rglob("*" + signing.SIGNATURE_SUFFIX))
    assert {f.signer.subject for f in release.evidence.files if f.signer} == {SUBJECT_SHOWN}

    assert not (work / "test-ca").exists()
    for folder in (work, out):
        for name, data in files_below(folder).items():
            assert b"PRIVATE KEY" not in data and token.pin.encode() not in data, name
            assert not name.endswith((".pfx", ".p12", ".key")), name
    checked = check(out / layout.IMAGE_NAME, key.test_ca)
    assert checked.returncode == 0, checked.output
    assert "PASS drivers-and-utilities.iso: signatures\n" in checked.stdout, checked.stdout
    assert f"\nOur files are signed by {SUBJECT}, issued by " in checked.stdout, checked.stdout
    preview = signing.verify(out / make.PREVIEW, key.test_ca)
    assert [(s.digest, s.verified, s.unchained) for s in preview] == [
        ("SHA1", True, False), ("SHA256", True, False)]

    by_token = iso.extract(out / layout.IMAGE_NAME, tmp_path / "by-token")
    by_file = iso.extract(ISO, tmp_path / "by-file")
    assert without_signatures(by_token) == without_signatures(by_file)
    for shipped in (by_token, by_file):
        launcher = file_list.read((shipped / make.LAUNCHER).read_bytes())
        assert file_list.differences(launcher, shipped) == []
    assert (by_token / make.LAUNCHER).read_bytes() != (by_file / make.LAUNCHER).read_bytes()
    assert file_list.without_file_list(signing.without_signature(out / make.PREVIEW)) \
        == file_list.without_file_list(signing.without_signature(RELEASE / make.PREVIEW))


def wrong_pin(token: Token, tmp_path: Path) -> dict[str, str]:
    pin = tmp_path / "wrong-pin"
    pin.touch(mode=0o600)
    pin.write_text(secrets.token_hex(8) + "\n")
    return token.settings(SIGN_PIN_FILE=str(pin))


def no_library(token: Token, tmp_path: Path) -> dict[str, str]:
    (tmp_path / "module.so").write_text("not a library\n")
    return token.settings(SIGN_PKCS11_MODULE=str(tmp_path / "module.so"))


def no_such_key(token: Token, tmp_path: Path) -> dict[str, str]:
    return token.settings(SIGN_PKCS11_KEY=token.uri("private", "nobody"))


def no_such_certificate(token: Token, tmp_path: Path) -> dict[str, str]:
    return token.settings(SIGN_PKCS11_CERT=token.uri("cert", "nobody"))


def another_keys_certificate(token: Token, tmp_path: Path) -> dict[str, str]:
    return token.settings(SIGN_PKCS11_CERT=str(WORK / "test-ca" / "signer.pem"))


def removed_after_the_first_file(token: Token, tmp_path: Path) -> dict[str, str]:
    """osslsigncode, the third time it runs (the first file's two
    signatures made), finds the token's folder emptied: the token is gone."""
    own = token.copy(tmp_path / "token")
    real = shutil.which("osslsigncode")
    count = tmp_path / "signings"
    fake_program(tmp_path / "bin", "osslsigncode",
                 f'echo >> {count}; [ "$(wc -l < {count})" -eq 3 ] && '
                 f'rm -rf {own.folder / "tokens"}/*\nexec {real} "$@"\n')
    return own.settings() | {"PATH": path_first(tmp_path / "bin")["PATH"]}


# How the token fails -> the line that says so (exit code 3, the machine's).
@pytest.mark.parametrize("fault,line", [
    (wrong_pin, "the token refused the PIN in SIGN_PIN_FILE"),
    (no_library, "the PKCS#11 module in SIGN_PKCS11_MODULE can't be loaded"),
    (no_such_key, "no private key that SIGN_PKCS11_KEY names is on the token"),
    (no_such_certificate, "no certificate that SIGN_PKCS11_CERT names is on the token"),
    (another_keys_certificate, "the certificate does not match the key: SIGN_PKCS11_CERT is not "
                               "the certificate of SIGN_PKCS11_KEY"),
    (removed_after_the_first_file, "the token went away in the middle of the release, after "
                                   "signing Ostrel.dll (no token that SIGN_PKCS11_KEY names is "
                                   "present)"),
], ids=["wrong-pin", "module-does-not-load", "no-such-key", "no-such-certificate",
        "another-keys-certificate", "token-removed-mid-release"])
def test_each_failure_of_the_token_is_one_line_and_leaves_the_previous_release(
        fault, line, token, key, tmp_path):
    previous = a_release(tmp_path / "release", "the previous release\n")
    before = files_below(previous)
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}
    result = processes.run([sys.executable, "-B", "-m", "tooling", "release", "--no-build", "--no-runs",
                           f"--out={previous}", f"--work={tmp_path / 'work'}",
                           f"--ca={key.test_ca}"],
                          cwd=layout.REPO, env=env | fault(token, tmp_path), timeout=LIMIT_S,
                          check=False)
    assert (result.returncode, result.stderr) == (
        errors.ENVIRONMENT, f"release: nothing new was made, {previous} is as it was: {line}\n")
    assert files_below(previous) == before
    assert not [p.name for p in tmp_path.iterdir() if p.name.startswith(".release.staging")]


def test_a_time_stamp_through_the_token_and_its_certificate_from_the_token(
        tsa_url, token, key, tmp_path, monkeypatch):
    """SIGN_TIMESTAMP_URL time-stamps both signatures a token makes; the
    certificate read from the token (a pkcs11: URI) signs as the PEM chain
    does."""
    url, tsa_key, requests = tsa_url
    monkeypatch.setenv("SIGN_TIMESTAMP_URL", url)
    monkeypatch.delenv("SIGN_PFX", raising=False)
    for name, value in token.settings(SIGN_PKCS11_CERT=token.uri("cert")).items():
        monkeypatch.setenv(name, value)
    program = tmp_path / "Launcher.exe"
    shutil.copyfile(layout.dist_dir(layout.SHIPPED_BUILD) / "Launcher.exe", program)
    signing.sign(program, signing.signing_key(tmp_path / "work"), make.source_date_epoch())
    assert len(requests) == 2
    found = signing.verify(program, key.test_ca, tsa_key.test_ca)
    assert [(s.digest, s.verified, s.unchained, s.timestamped) for s in found] == [
        ("SHA1", True, False, True), ("SHA256", True, False, True)], found
