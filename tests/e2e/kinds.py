"""The three ways the launcher runs end to end:

  x64    the 64-bit launcher on 64-bit Windows
  wow64  the 32-bit launcher on 64-bit Windows (the build that ships, where
         it mostly runs); its prefix always has SysWOW64
  x86    the 32-bit launcher on 32-bit Windows (a 32-bit-only prefix)
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from tooling.disc import layout


@dataclass(frozen=True)
class Kind:
    name: str
    launcher_build: str  # which build's Launcher.exe and libraries
    prefix_arch: str     # "win64" or "win32"
    program_bits: int    # the stand-ins the disc carries; 0: as the shipped disc has them

    @property
    def launcher_bits(self) -> int:
        """Also the registry view the launcher reads."""
        return 64 if self.launcher_build == "win64" else 32

    def doubles(self) -> Path:
        return layout.build_dir(self.launcher_build) / "e2e" / "doubles"

    def programs(self) -> dict:
        if not self.program_bits:
            return {name: layout.stand_in(bits) for name, bits in layout.PROGRAM_BITS.items()}
        return {name: layout.stand_in(self.program_bits) for name in layout.PROGRAM_BITS}


KINDS = {k.name: k for k in [
    # Hiding SysWOW64 from the 64-bit launcher breaks 32-bit programs, so
    # everything it starts is 64-bit.
    Kind("x64", "win64", "win64", 64),
    Kind("wow64", "win32", "win64", 0),
    Kind("x86", "win32", "win32", 32),
]}
