"""Makes the Wine prefixes that the suite, the demo, the benchmark and the
evidence page share (build/wine: 64-bit with WOW64, and 32-bit only where
this machine runs 32-bit programs), or checks the ones there, so that a
later run starts at once. scripts/test.sh makes them beside the builds.

    python3 -m tools.wine_prefixes
"""

import sys

from wine import harness
from wine import prefix as wp


def main() -> int:
    with harness.Stage() as stage:
        print(f"64-bit prefix ready: {stage.prefix('win64').path}", flush=True)
        if problem := wp.wine32_problem():
            print(f"no 32-bit-only prefix: 32-bit Windows programs can't run here: {problem}")
        else:
            print(f"32-bit-only prefix ready: {stage.prefix('win32').path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
