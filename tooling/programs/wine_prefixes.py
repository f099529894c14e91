"""Makes, or checks, the Wine prefixes that every run copies its own from
(build/wine/made), so that a suite on several workers, a release or the
demo doesn't wait for their making first.

    python3 -m tooling wine_prefixes
"""

from __future__ import annotations


from tooling.wine import harness
from tooling.wine import prefix as wp
from tooling.wine.display import Xvfb


def main() -> int:
    with Xvfb() as x:
        for arch in ("win64", "win32"):
            if arch == "win32" and (problem := wp.wine32_problem()):
                print(f"No 32-bit prefix: 32-bit Windows programs can't run here: {problem}")
                continue
            wp.Prefix(harness.TEMPLATES / arch, arch, x.display).make_template()
    return 0

