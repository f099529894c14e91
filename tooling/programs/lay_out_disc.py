"""Lays out a disc folder: a payload (a vendor's folder, or our sample one)
with our launcher, its two libraries and autorun.inf (tooling/disc/layout.py).

    python3 -m tooling lay_out_disc DEST [--launcher-build win32|win64] [--payload DIR]
"""

import argparse
import sys
from pathlib import Path

from tooling import errors
from tooling.disc import layout


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling lay_out_disc",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("dest", type=Path)
    parser.add_argument("--launcher-build", choices=("win32", "win64"),
                        default=layout.SHIPPED_BUILD)
    parser.add_argument("--payload", type=Path,
                        help="the vendor's folder (default: the sample payload)")
    args = parser.parse_args()
    if args.payload and not args.payload.exists():
        parser.error(f"--payload {args.payload} does not exist")
    if args.payload and not args.payload.is_dir():
        parser.error(f"--payload {args.payload} is not a folder (the vendor's disc folder)")
    try:
        files = layout.disc_files(args.launcher_build, args.payload)
        layout.lay_out(args.dest, files)
    except layout.PayloadError as error:
        print(f"lay_out_disc: {errors.one_line(str(error))}", file=sys.stderr)
        return errors.FAILED
    for name in sorted(files):
        print(f"  {args.dest / name}")
    return 0

