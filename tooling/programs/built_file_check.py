"""Checks one built file of the disc by reading its PE image (tooling/disc/built_file_check.py
says what each file must show). Prints one line per check and exits with 1
when any check fails.

    python3 -m tooling built_file_check --build {win32,win64} [--as NAME] FILE

--as checks FILE against the expectations of NAME (by default its own file
name).
"""

import argparse
from pathlib import Path

from tooling.disc import built_file_check


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling built_file_check",
                                     description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--build", choices=sorted(built_file_check.BUILDS), required=True)
    parser.add_argument("--as", dest="as_name", choices=sorted(built_file_check.EXPECTATIONS),
                        help="check FILE against the expectations of this name "
                             "(default: its own file name)")
    parser.add_argument("file", type=Path)
    args = parser.parse_args()
    if not args.file.is_file():
        parser.error(f"{args.file} is no file")
    if (args.as_name or args.file.name) not in built_file_check.EXPECTATIONS:
        parser.error(f"no expectations for {args.file.name}; use --as")
    lines = built_file_check.check_file(args.file, args.build, args.as_name)
    print("\n".join(lines))
    return 1 if any(line.startswith("FAIL") for line in lines) else 0

