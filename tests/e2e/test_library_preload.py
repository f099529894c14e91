"""The system DLLs the launcher loads from System32 ahead of its window where
Windows has no SetDefaultDllDirectories. Wine always has it, so the launcher
never takes that path here by itself: system_library_preload_check takes it
for the Windows that Wine poses as, beside a copy of a DLL of ours planted
under each listed name, and then loads each by name as user32 and comctl32
would. Without the preload the planted ones are what a load by name finds;
with it, each that System32 has comes from System32, and one it lacks is
skipped."""

import shutil

import pytest

from tooling.disc import layout as disc
from tooling.wine import prefix as wp

# Wine's version setting -> the names its Windows loads ahead (the host table
# holds every Windows; these are the ones Wine poses as in a 64-bit prefix).
POSES = {
    "winxp64": ("uxtheme.dll", "msimg32.dll", "msctf.dll"),
    "vista": ("uxtheme.dll", "msimg32.dll", "dwmapi.dll"),
    "win7": ("uxtheme.dll", "msimg32.dll", "dwmapi.dll", "cryptbase.dll"),
}
CASES = [(build, version) for build in ("win32", "win64") for version in POSES]


@pytest.mark.parametrize("build,version", CASES)
def test_listed_system_dlls_come_from_system32_not_the_program_folder(build, version, stage,
                                                                      work):
    prefix = stage.prefix("win64")
    check = work / f"system_library_preload_check_{version}.exe"
    shutil.copyfile(disc.build_dir(build) / "launcher" / "win32" /
                    "system_library_preload_check.exe", check)
    names = POSES[version]
    for name in names:
        shutil.copyfile(disc.dist_dir(build) / "Ostrel.dll", work / name)
    prefix.set_registry([wp.RegValue(rf"HKCU\Software\Wine\AppDefaults\{check.name}",
                                     "Version", wp.REG_SZ, version)])
    system = prefix.windows_dir / ("syswow64" if build == "win32" else "system32")

    def where(*options):
        output = prefix.output([str(check), *options], cwd=work, check=True)
        return dict(line.strip().split(": ", 1) for line in output.splitlines() if ": " in line)

    planted = {name: f"elsewhere {wp.windows_path(work / name)}" for name in names}
    assert where("--without-preload") == planted, "the planted DLLs were not what a load found"
    # A name System32 lacks (Wine has no cryptbase.dll) keeps the planted one:
    # there is nothing to prefer to it.
    expected = {name: "system32" if (system / name).is_file() else planted[name]
                for name in names}
    assert where() == expected
