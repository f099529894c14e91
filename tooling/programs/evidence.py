"""Writes the evidence page of a disc image (tooling/reports/evidence.py) into a
folder, without making a release.

    python3 -m tooling evidence --image ISO --out DIR [--no-runs]

Exits 1 when a run did not do what it should for its Windows.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

from tooling import errors
from tooling.disc import layout
from tooling.reports import evidence


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling evidence",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--no-runs", action="store_true", help="leave out the runs under Wine")
    args = parser.parse_args()
    if not args.image.is_file():
        parser.error(f"--image {args.image} is no file")
    try:
        found = evidence.gather(args.image, args.out, layout.REPO / "build" / "evidence",
                                runs=not args.no_runs, why_no_runs="--no-runs")
    except RuntimeError as error:
        # How Wine's prefix and harness say what this machine lacks.
        print(f"evidence: {errors.one_line(str(error))}", file=sys.stderr)
        return errors.ENVIRONMENT
    path = evidence.write_page(found, args.out)
    print(f"Evidence page: {path}")
    for line in found.failed_runs():
        print(f"  NOT as expected: {line}")
    return 1 if found.failed_runs() else 0

