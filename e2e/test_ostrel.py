"""Our real Ostrel.dll, 64-bit and 32-bit, reports the numbers Wine's
RtlGetVersion does, for several Windows versions that Wine poses as (set per
program, so the prefix's own setting stays as it is)."""

import shutil
import subprocess

import pytest

import disc
import wine_prefix as wp

VERSIONS = ["win10", "win81", "win8", "win7", "vista", "winxp64"]


@pytest.mark.parametrize("build", ["win64", "win32"])
@pytest.mark.parametrize("version", VERSIONS)
def test_real_ostrel_reports_what_rtl_get_version_does(version, build, stage, work):
    prefix = stage.prefix("win64")
    probe = work / f"ostrel_probe_{version}.exe"
    shutil.copyfile(disc.build_dir(build) / "e2e" / "doubles" / "ostrel_probe.exe", probe)
    shutil.copyfile(disc.dist_dir(build) / "Ostrel.dll", work / "Ostrel.dll")
    prefix.set_registry([wp.RegValue(rf"HKCU\Software\Wine\AppDefaults\{probe.name}",
                                     "Version", wp.REG_SZ, version)])

    output = work / "probe.txt"
    with output.open("wb") as out:
        proc = prefix.start([str(probe), wp.windows_path(work / "Ostrel.dll")], cwd=work,
                            stdout=out, stderr=subprocess.STDOUT)
        assert proc.wait(timeout=180) == 0, output.read_text(errors="replace")
    reported = dict(line.strip().split("=", 1) for line in output.read_text().splitlines() if "=" in line)

    rtl = {name: reported[f"rtl.{name}"] for name in ("PlatformId", "MajorVersion", "MinorVersion", "BuildNumber")}
    ostrel = {name: reported[f"ostrel.Get{name}"] for name in rtl}
    assert ostrel == rtl
