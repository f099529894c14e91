"""What the Wine prefix code decides without running Wine: why 32-bit
programs can't run, and the .reg file it imports."""

from __future__ import annotations

from pathlib import Path

import pytest

from wine import prefix as wp


def loader(tmp_path: Path, script: str) -> Path:
    path = tmp_path / "wine"
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    return path


@pytest.mark.parametrize("script,said", [
    ("sleep 600\n", "Wine's 32-bit loader did not answer within 1 s"),
    ("exit 126\n", "this kernel refuses 32-bit Linux programs"),
], ids=["hangs", "refused"])
def test_why_32_bit_programs_cannot_run(script, said, tmp_path):
    assert wp.wine32_problem(loader(tmp_path, script), limit_s=1).startswith(said)


def test_no_32_bit_half_installed(tmp_path):
    assert "wine32:i386" in wp.wine32_problem(tmp_path / "absent")


def test_the_reg_file_of_values_of_every_type():
    text = wp.reg_file_text([
        wp.RegValue(r"HKLM\SOFTWARE\VORTANEX", "MBModel", wp.REG_SZ, 'K7 "x" \\ y'),
        wp.RegValue(r"HKLM\SOFTWARE\VORTANEX", "Number", wp.REG_DWORD, -1),
        wp.RegValue(r"HKLM\SOFTWARE\VORTANEX", "Gone", wp.REG_SZ, None),
        wp.RegValue(r"HKCU\Software\Wine", "Path", wp.REG_EXPAND_SZ, "%A%"),
        wp.RegValue(r"HKCU\Software\Wine", "List", wp.REG_MULTI_SZ, ["a", "b"]),
    ], delete_keys=[r"HKLM\SOFTWARE\VORTANEX"])
    assert text.split("\r\n") == [
        "Windows Registry Editor Version 5.00", "",
        r"[-HKEY_LOCAL_MACHINE\SOFTWARE\VORTANEX]", "",
        r"[HKEY_LOCAL_MACHINE\SOFTWARE\VORTANEX]",
        r'"MBModel"="K7 \"x\" \\ y"',
        '"Number"=dword:ffffffff',
        '"Gone"=-', "",
        r"[HKEY_CURRENT_USER\Software\Wine]",
        '"Path"=hex(2):25,00,41,00,25,00,00,00',
        '"List"=hex(7):61,00,00,00,62,00,00,00,00,00', "", ""]
