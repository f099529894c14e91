"""Our real Ostrel.dll, 64-bit and 32-bit, reports the version numbers of
each Windows that Wine poses as (set per program, so the prefix's own
setting stays as it is): the numbers those Windows releases are known by,
not whatever the system call that Ostrel.dll reads them from says."""

import shutil

import pytest

from disc import layout as disc
from wine import prefix as wp

NT = 2
# Wine's version setting -> platform id, major, minor, build of that Windows.
# Wine 8's "win10" is Windows 10 version 1903.
POSES = {
    "win10": (NT, 10, 0, 18362),
    "win81": (NT, 6, 3, 9600),
    "win8": (NT, 6, 2, 9200),
    "win7": (NT, 6, 1, 7601),
    "vista": (NT, 6, 0, 6002),
    "winxp64": (NT, 5, 2, 3790),
}
FUNCTIONS = ("GetPlatformId", "GetMajorVersion", "GetMinorVersion", "GetBuildNumber")


@pytest.mark.parametrize("build", ["win64", "win32"])
@pytest.mark.parametrize("version", sorted(POSES))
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
