"""Putting a published signature back tells a signature that doesn't fit
from an osslsigncode that isn't there: only the first is the inputs'. A
token's settings are taken whole or refused with the setting at fault."""

from __future__ import annotations

from pathlib import Path

import pytest

from tooling import processes
from tooling import errors
from tests.tooling.helpers import fake_program, path_first, path_without
from tooling.disc import signing


def refusing(folder):
    fake_program(folder, "osslsigncode", 'echo "Signature mismatch" >&2; exit 1\n')
    return path_first(folder)


@pytest.mark.parametrize("environment,raised", [
    (refusing, signing.SignatureMismatch),
    (lambda folder: path_without("osslsigncode", folder), processes.CommandFailed),
], ids=["signature-refused", "no-osslsigncode"])
def test_attaching_a_signature_names_the_real_reason(environment, raised, tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", environment(tmp_path / "bin")["PATH"])
    file = tmp_path / "Launcher.exe"
    file.write_bytes(b"MZ")
    with pytest.raises(raised) as caught:
        signing.attach_signature(file, tmp_path / "Launcher.exe.p7s", tmp_path / "ca.pem")
    assert caught.type is raised
    assert file.read_bytes() == b"MZ" and not (tmp_path / "Launcher.exe.signed").exists()


def token_settings(folder: Path) -> dict[str, str]:
    """Settings of a token that would do, with files where they name one."""
    module = folder / "module.so"
    module.write_bytes(b"\x7fELF")
    pin = folder / "pin"
    pin.touch(mode=0o600)
    pin.write_text("1234\n")
    return {"SIGN_PKCS11_MODULE": str(module),
            "SIGN_PKCS11_KEY": "pkcs11:token=Kestrin;object=signer;type=private",
            "SIGN_PKCS11_CERT": "pkcs11:token=Kestrin;object=signer;type=cert",
            "SIGN_PIN_FILE": str(pin)}


# A change to settings that would do -> the start of the refusal, or None
# when they are taken.
@pytest.mark.parametrize("change,refusal", [
    ({}, None),
    ({"SIGN_PKCS11_CERT": "CHAIN"}, None),
    ({"SIGN_PFX": "key.pfx"}, "SIGN_PFX and SIGN_PKCS11_* are both set"),
    ({"SIGN_PKCS11_KEY": None, "SIGN_PIN_FILE": None},
     "signing with a token needs all of SIGN_PKCS11_MODULE, SIGN_PKCS11_KEY, SIGN_PKCS11_CERT, "
     "SIGN_PIN_FILE; SIGN_PKCS11_KEY, SIGN_PIN_FILE are not set"),
    ({"SIGN_PKCS11_MODULE": "libsofthsm2.so"},
     "SIGN_PKCS11_MODULE is 'libsofthsm2.so': name the module by its full path"),
    ({"SIGN_PKCS11_MODULE": "/nowhere/module.so"},
     "the PKCS#11 module can't be loaded: SIGN_PKCS11_MODULE names no file"),
    ({"SIGN_PKCS11_KEY": "signer.key"}, "SIGN_PKCS11_KEY is 'signer.key', not a pkcs11: URI"),
    ({"SIGN_PKCS11_KEY": "pkcs11:token=Kestrin;object=signer?pin-value=1234"},
     "SIGN_PKCS11_KEY carries a PIN, which would show on a command line"),
    ({"SIGN_PKCS11_CERT": "pkcs11:object=signer;type=cert?PIN-SOURCE=file:/pin"},
     "SIGN_PKCS11_CERT carries a PIN"),
    ({"SIGN_PKCS11_CERT": "/nowhere/chain.pem"},
     "SIGN_PKCS11_CERT names neither a file (the certificate chain, PEM) nor a pkcs11: URI"),
    ({"SIGN_PIN_FILE": "/nowhere/pin"}, "SIGN_PIN_FILE names no file"),
    ({"SIGN_PIN_FILE": "READABLE"}, "SIGN_PIN_FILE {folder}/readable may be read by others"),
], ids=["whole", "chain-file", "and-a-pfx", "two-missing", "module-by-name", "no-module",
        "key-not-a-uri", "pin-in-key-uri", "pin-in-cert-uri", "no-chain", "no-pin-file",
        "pin-file-readable-by-others"])
def test_a_tokens_settings_are_taken_whole_or_refused_before_anything_is_built(
        change, refusal, tmp_path, monkeypatch):
    settings = token_settings(tmp_path)
    (tmp_path / "chain.pem").write_text("-----BEGIN CERTIFICATE-----\n")
    (tmp_path / "readable").write_text("1234\n")
    (tmp_path / "readable").chmod(0o640)
    places = {"CHAIN": str(tmp_path / "chain.pem"), "READABLE": str(tmp_path / "readable")}
    monkeypatch.delenv("SIGN_PFX", raising=False)
    for name, value in {**settings, **change}.items():
        if value is None:
            monkeypatch.delenv(name, raising=False)
        else:
            monkeypatch.setenv(name, places.get(value, value))
    if refusal is None:
        key = signing.signing_key(tmp_path / "work")
        assert key == signing.TokenKey(Path(settings["SIGN_PKCS11_MODULE"]),
                                       settings["SIGN_PKCS11_KEY"],
                                       places.get(change.get("SIGN_PKCS11_CERT"),
                                                  settings["SIGN_PKCS11_CERT"]),
                                       Path(settings["SIGN_PIN_FILE"]))
        assert not (tmp_path / "work").exists(), "a token signs: no test CA is made"
        return
    with pytest.raises(errors.EnvironmentProblem) as refused:
        signing.check_settings()
    assert str(refused.value).startswith(refusal.format(folder=tmp_path)), refused.value
    assert errors.classify(refused.value) == (errors.ENVIRONMENT, str(refused.value))
