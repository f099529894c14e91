"""Our real Ostrel.dll, 64-bit and 32-bit, reports the version numbers of
the Windows that Wine poses as (set per program, so the prefix's own
setting stays as it is): the numbers those Windows releases are known by,
not whatever the system call that Ostrel.dll reads them from says."""

import shutil

import pytest

from tooling.disc import layout as disc
from tooling.wine import prefix as wp

NT = 2
# Wine's version setting -> platform id, major, minor, build of that Windows.
# Wine 8's "win10" is Windows 10 version 1903. Each build gets one Windows
# whose numbers GetVersionEx would hide from a program without a manifest
# and one older one, none shared between the builds.
POSES = {
    "win10": (NT, 10, 0, 18362),
    "win81": (NT, 6, 3, 9600),
    "win7": (NT, 6, 1, 7601),
    "winxp64": (NT, 5, 2, 3790),
}
CASES = [("win32", "win10"), ("win32", "win7"), ("win64", "win81"), ("win64", "winxp64")]
FUNCTIONS = ("GetPlatformId", "GetMajorVersion", "GetMinorVersion", "GetBuildNumber")


@pytest.mark.parametrize("build,version", CASES)
def test_real_ostrel_reports_the_poses_numbers(version, build, stage, work):
    prefix = stage.prefix("win64")
    probe = work / f"ostrel_probe_{version}.exe"
    shutil.copyfile(disc.build_dir(build) / "e2e" / "doubles" / "ostrel_probe.exe", probe)
    shutil.copyfile(disc.dist_dir(build) / "Ostrel.dll", work / "Ostrel.dll")
    prefix.set_registry([wp.RegValue(rf"HKCU\Software\Wine\AppDefaults\{probe.name}",
                                     "Version", wp.REG_SZ, version)])

    output = prefix.output([str(probe), wp.windows_path(work / "Ostrel.dll")], cwd=work,
                           check=True)
    reported = dict(line.strip().split("=", 1) for line in output.splitlines() if "=" in line)

    assert tuple(int(reported[name]) for name in FUNCTIONS) == POSES[version], reported
