"""The Windows releases Wine poses as for the demo, the benchmark, the
evidence page and the end-to-end suite: Wine's own version setting (which
our real Ostrel.dll reports) and the registry values the launcher reads.

A pose adds whether SysWOW64 is there and the EditionLabel the launcher
should find; what it then does is the plan of that label and bitness
(tooling/plans/matrix.py), not written out here again.
"""

from __future__ import annotations

from dataclasses import dataclass

from tooling.wine import prefix as wp

MODEL_KEY = r"HKLM\SOFTWARE\VORTANEX"
CURRENT_VERSION_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
PRODUCT_OPTIONS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions"


@dataclass(frozen=True)
class Windows:
    """A Windows to pose as: Wine's version setting (which our real
    Ostrel.dll reports) and the registry values the launcher reads."""
    title: str
    wine_version: str
    major: int
    minor: int
    product_type: str
    product_name: str
    build_number: str

    def registry(self, prefix: wp.Prefix) -> list[wp.RegValue]:
        values = [wp.RegValue(PRODUCT_OPTIONS_KEY, "ProductType", wp.REG_SZ, self.product_type)]
        # A 32-bit launcher reads the 32-bit view of HKLM\SOFTWARE.
        for key in prefix.software_views(CURRENT_VERSION_KEY):
            values += [
                wp.RegValue(key, "ProductName", wp.REG_SZ, self.product_name),
                wp.RegValue(key, "CurrentBuildNumber", wp.REG_SZ, self.build_number),
                wp.RegValue(key, "CurrentBuild", wp.REG_SZ, self.build_number),
                # Real Windows 10 and 11 say "6.3" here, but Wine's
                # RtlGetVersion takes its numbers from these values.
                wp.RegValue(key, "CurrentVersion", wp.REG_SZ, f"{self.major}.{self.minor}"),
                wp.RegValue(key, "CurrentMajorVersionNumber", wp.REG_DWORD,
                            self.major if self.major >= 10 else None),
                wp.RegValue(key, "CurrentMinorVersionNumber", wp.REG_DWORD,
                            self.minor if self.major >= 10 else None),
            ]
        return values


WINDOWS = {w.title: w for w in [
    Windows("Windows 11 Pro 23H2", "win10", 10, 0, "WinNT", "Windows 10 Pro", "22631"),
    Windows("Windows 10 Pro 22H2", "win10", 10, 0, "WinNT", "Windows 10 Pro", "19045"),
    Windows("Windows Server 2025 Datacenter", "win10", 10, 0, "ServerNT",
            "Windows Server 2025 Datacenter", "26100"),
    Windows("Windows Server 2022 Standard", "win10", 10, 0, "ServerNT",
            "Windows Server 2022 Standard", "20348"),
    Windows("Windows 7 Professional SP1", "win7", 6, 1, "WinNT", "Windows 7 Professional", "7601"),
]}


@dataclass(frozen=True)
class Pose:
    windows: Windows
    syswow64: bool
    label: str   # the EditionLabel the launcher should find

    @property
    def bits(self) -> int:
        """The system's bitness, as the launcher's test finds it."""
        return 64 if self.syswow64 else 32

    @property
    def title(self) -> str:
        return f"{self.windows.title}, {self.bits}-bit"


W = WINDOWS
POSES = {
    "win11": Pose(W["Windows 11 Pro 23H2"], True, "WIN11"),
    "win10": Pose(W["Windows 10 Pro 22H2"], True, "WIN10"),
    "server2025": Pose(W["Windows Server 2025 Datacenter"], True, "WIN2K25"),
    "win10-32bit": Pose(W["Windows 10 Pro 22H2"], False, "WIN10"),
    "win7": Pose(W["Windows 7 Professional SP1"], True, "WIN7"),
}
