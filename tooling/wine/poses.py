"""The Windows releases Wine poses as for the demo, the benchmark, the
evidence page and the end-to-end suite: Wine's own version setting (which
our real Ostrel.dll reports) and the registry values the launcher reads.
Those values are the sample Windows of the pose's EditionLabel, which the
plan matrix runs that label's plans on and checks the classifier names so
(tooling/plans/matrix.py, from tests/doubles/SampleSystems.h); only what
Wine alone needs is written here.

A pose adds whether SysWOW64 is there; what the launcher then does is the
plan of that label and bitness, not written out here again either.
"""

from __future__ import annotations

from dataclasses import dataclass

from tooling.plans import matrix
from tooling.wine import prefix as wp

MODEL_KEY = r"HKLM\SOFTWARE\VORTANEX"
CURRENT_VERSION_KEY = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
PRODUCT_OPTIONS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions"


@dataclass(frozen=True)
class Windows:
    """A Windows to pose as: Wine's version setting (which our real
    Ostrel.dll reports) and the sample system of `label`, whose registry
    values the launcher reads (asked of the host build's plan_matrix when
    first needed)."""
    title: str
    wine_version: str
    label: str   # the EditionLabel the launcher should find

    @property
    def system(self) -> matrix.System:
        return matrix.system_for(self.label)

    @property
    def major(self) -> int:
        return self.system.major

    @property
    def minor(self) -> int:
        return self.system.minor

    # None: not there, and so deleted from the prefix's registry.
    @property
    def product_type(self) -> str | None:
        return self.system.product_type

    @property
    def product_name(self) -> str | None:
        return self.system.product_name

    @property
    def build_number(self) -> str | None:
        return self.system.build_number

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
    Windows("Windows 11 Pro 23H2", "win10", "WIN11"),
    Windows("Windows 10 Pro 22H2", "win10", "WIN10"),
    Windows("Windows Server 2025 Datacenter", "win10", "WIN2K25"),
    Windows("Windows Server 2022 Standard", "win10", "WIN2K22"),
    Windows("Windows 7 Professional SP1", "win7", "WIN7"),
]}


@dataclass(frozen=True)
class Pose:
    windows: Windows
    syswow64: bool

    @property
    def label(self) -> str:
        """The EditionLabel the launcher should find."""
        return self.windows.label

    @property
    def bits(self) -> int:
        """The system's bitness, as the launcher's test finds it."""
        return 64 if self.syswow64 else 32

    @property
    def title(self) -> str:
        return f"{self.windows.title}, {self.bits}-bit"


W = WINDOWS
POSES = {
    "win11": Pose(W["Windows 11 Pro 23H2"], True),
    "win10": Pose(W["Windows 10 Pro 22H2"], True),
    "server2025": Pose(W["Windows Server 2025 Datacenter"], True),
    "win10-32bit": Pose(W["Windows 10 Pro 22H2"], False),
    "win7": Pose(W["Windows 7 Professional SP1"], True),
}
