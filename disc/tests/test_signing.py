"""Putting a published signature back tells a signature that doesn't fit
from an osslsigncode that isn't there: only the first is the inputs'."""

from __future__ import annotations

import pytest

import commands
from commands.testing import fake_program, path_first, path_without
from disc import signing


def refusing(folder):
    fake_program(folder, "osslsigncode", 'echo "Signature mismatch" >&2; exit 1\n')
    return path_first(folder)


@pytest.mark.parametrize("environment,raised", [
    (refusing, signing.SignatureMismatch),
    (lambda folder: path_without("osslsigncode", folder), commands.CommandFailed),
], ids=["signature-refused", "no-osslsigncode"])
def test_attaching_a_signature_names_the_real_reason(environment, raised, tmp_path, monkeypatch):
    monkeypatch.setenv("PATH", environment(tmp_path / "bin")["PATH"])
    file = tmp_path / "Launcher.exe"
    file.write_bytes(b"MZ")
    with pytest.raises(raised) as caught:
        signing.attach_signature(file, tmp_path / "Launcher.exe.p7s", tmp_path / "ca.pem")
    assert caught.type is raised
    assert file.read_bytes() == b"MZ" and not (tmp_path / "Launcher.exe.signed").exists()
