"""A screenshot of a page of ours in headless Chromium.

    python3 -m tooling screenshot PAGE.html SHOT.png [ID]   # from the element ID on
"""

import argparse
from pathlib import Path

from tooling.reports import chromium


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling screenshot",
                                     description=__doc__.splitlines()[0])
    parser.add_argument("page", type=Path)
    parser.add_argument("png", type=Path)
    parser.add_argument("start_at", nargs="?", default="", metavar="ID")
    args = parser.parse_args()
    if not args.page.is_file():
        parser.error(f"{args.page} is no file")
    print(chromium.screenshot(args.page, args.png, start_at=args.start_at))
    return 0

