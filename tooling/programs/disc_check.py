"""Checks a disc folder or ISO image before it is pressed, naming every
fault (tooling/disc/check.py says what it checks), then prints where each program
starts and the launcher's plan matrix. Exits with 1 on any fault (tooling/errors.py
says the other codes).

    python3 -m tooling disc_check DISC [--ca CA.pem]... [--built DIR] [--plan-matrix PATH]
"""

import argparse
from pathlib import Path

from tooling import processes
from tooling import errors
from tooling.disc import check, iso, layout
from tooling.plans import matrix


def unreadable_image(disc: Path, error: processes.CommandFailed) -> bool:
    """xorriso ran on an image and refused it: the image's fault, not the
    machine's (a missing xorriso, or one that hangs, is said as such)."""
    return (not disc.is_dir() and Path(error.argv[0]).name == "xorriso"
            and error.returncode is not None and not isinstance(error, processes.CommandTimedOut))


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling disc_check",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("disc", type=Path, help="a disc folder or an ISO image")
    parser.add_argument("--ca", type=Path, action="append", default=[],
                        help="a CA (PEM) our files' signatures must chain to; may be repeated")
    parser.add_argument("--built", type=Path,
                        help="a build (a release's: dist/win32-release) our files must be, "
                             "signatures removed")
    parser.add_argument("--plan-matrix", type=Path, default=matrix.PLAN_MATRIX,
                        help=f"the host build's plan matrix program (default: {matrix.PLAN_MATRIX})")
    parser.add_argument("--volume-id", default=layout.VOLUME_ID)
    args = parser.parse_args()
    for path in [args.disc, *args.ca, *([args.built] if args.built else [])]:
        if not path.exists():
            parser.error(f"{path} does not exist")
    if args.built and not args.built.is_dir():
        parser.error(f"--built {args.built} is not a folder (a build, such as dist/win32-release)")
    if not args.disc.is_dir() and not iso.is_image(args.disc):
        print(f"FAIL {args.disc.name}: can't be read as an ISO image: it is no folder and holds "
              "no ISO 9660 volume descriptor")
        return errors.FAILED
    try:
        lines = check.check_disc(args.disc, args.ca, args.built, args.volume_id, args.plan_matrix)
    except processes.CommandFailed as error:
        if not unreadable_image(args.disc, error):
            raise
        print(f"FAIL {args.disc.name}: can't be read as an ISO image: "
              f"{errors.one_line(str(error))}")
        return errors.FAILED
    faults = sum(line.startswith("FAIL") for line in lines)
    print("\n".join(lines + check.plan_matrix(args.plan_matrix)))
    print(f"{args.disc}: " + (f"{faults} fault(s); not fit to press" if faults else "no faults"))
    return 1 if faults else 0

