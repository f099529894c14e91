"""The tooling's one entry, from the repository's root:

    python3 -m tooling COMMAND [OPTIONS]     (python3 -m tooling COMMAND --help)

Each COMMAND is a module of tooling/programs with a main(). Every command
first checks that this python3 has the packages the tooling imports beyond
the standard library; where one is missing it says so in one line, with
how to get it, and exits with 3 (the machine's), before anything runs.
"""

from __future__ import annotations

import importlib
import importlib.util
import sys
from pathlib import Path

from tooling import errors

PROGRAMS = Path(__file__).resolve().parent / "programs"

# What the tooling imports beyond the standard library: the module, and the
# Debian package that brings it (scripts/install-deps.sh installs them).
DEPENDENCIES = {"pefile": "python3-pefile", "fusepy": "python3-fusepy"}


def commands() -> list[str]:
    return sorted(p.stem for p in PROGRAMS.glob("*.py") if p.stem != "__init__")


def missing_dependencies() -> list[str]:
    return [name for name in DEPENDENCIES if importlib.util.find_spec(name) is None]


def usage() -> str:
    return ("usage: python3 -m tooling COMMAND [OPTIONS]\n"
            f"commands: {', '.join(commands())} (each with --help)")


def main(argv: list[str]) -> int:
    if not argv or argv[0] in ("-h", "--help"):
        print(usage(), file=sys.stdout if argv else sys.stderr)
        return 0 if argv else errors.USAGE
    name, options = argv[0], argv[1:]
    if name not in commands():
        print(f"python3 -m tooling: no command {name!r}\n{usage()}", file=sys.stderr)
        return errors.USAGE
    if missing := missing_dependencies():
        packages = " ".join(DEPENDENCIES[m] for m in missing)
        print(f"python3 -m tooling {name}: this python3 ({sys.executable}) lacks "
              f"{', '.join(missing)}: run Debian's /usr/bin/python3 after scripts/install-deps.sh, "
              f"or apt-get install {packages}", file=sys.stderr)
        return errors.ENVIRONMENT
    program = importlib.import_module(f"tooling.programs.{name}")
    sys.argv = [f"python3 -m tooling {name}", *options]
    return errors.main(name, program.main)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
