"""Our real Ostrel.dll reports the numbers Wine's RtlGetVersion does, for
several Windows versions that Wine poses as (set per program, so the
prefix's own setting stays as it is)."""

import shutil
import subprocess

import pytest

import wine_prefix as wp
from conftest import DOUBLES, REAL_OSTREL

VERSIONS = ["win10", "win81", "win8", "win7", "vista", "winxp64"]


@pytest.mark.parametrize("version", VERSIONS)
def test_real_ostrel_reports_what_rtl_get_version_does(version, wine, work):
    if not REAL_OSTREL.exists():
        pytest.fail(f"{REAL_OSTREL} is missing: build the win64 preset first")
    probe = work / f"ostrel_probe_{version}.exe"
    shutil.copy2(DOUBLES / "ostrel_probe.exe", probe)
    shutil.copy2(REAL_OSTREL, work / "Ostrel.dll")
    wine.set_registry([wp.RegValue(rf"HKCU\Software\Wine\AppDefaults\{probe.name}",
                                   "Version", wp.REG_SZ, version)])

    output = work / "probe.txt"
    with output.open("wb") as out:
        proc = wine.start([str(probe), wp.windows_path(work / "Ostrel.dll")], cwd=work,
                          stdout=out, stderr=subprocess.STDOUT)
        assert proc.wait(timeout=60) == 0, output.read_text(errors="replace")
    reported = dict(line.strip().split("=", 1) for line in output.read_text().splitlines() if "=" in line)

    rtl = {name: reported[f"rtl.{name}"] for name in ("PlatformId", "MajorVersion", "MinorVersion", "BuildNumber")}
    ostrel = {name: reported[f"ostrel.Get{name}"] for name in rtl}
    assert ostrel == rtl
