"""The C++ sources of one compile database that clang-tidy has not yet read
for its target architecture, one a line, for scripts/tidy.sh.

    python3 -m tooling tidy_sources SEEN_FILE COMPILE_COMMANDS ROOT [PREFIX ...]

SEEN_FILE lists the sources already read for this architecture by an
earlier preset (host, fuzz and win64 share x86-64); the new ones are
appended to it. With prefixes, only sources below them count. Sources in
build/ and tests/checks/fixtures/ (broken on purpose) are left out.
"""

from __future__ import annotations

import json
import os
import sys
from pathlib import Path

LEFT_OUT = ("build/", "tests/checks/fixtures/", "..")


def new_sources(database: list[dict], root: str, seen: set[str], prefixes: tuple[str, ...]) -> list[str]:
    """The database's .cpp files, relative to root, not in `seen`, each once."""
    new = []
    for entry in database:
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
        if not path.endswith(".cpp") or path.startswith(LEFT_OUT):
            continue
        if prefixes and not path.startswith(prefixes):
            continue
        if path not in seen:
            seen.add(path)
            new.append(path)
    return new


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    seen_file, database, root, prefixes = Path(argv[0]), Path(argv[1]), argv[2], tuple(argv[3:])
    seen = set(seen_file.read_text(encoding="utf-8").split()) if seen_file.exists() else set()
    new = new_sources(json.loads(database.read_text(encoding="utf-8")), root, seen, prefixes)
    with seen_file.open("a", encoding="utf-8") as out:
        out.write("".join(path + "\n" for path in new))
    if new:
        print("\n".join(new))
    return 0

