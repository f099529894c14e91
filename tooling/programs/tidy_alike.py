"""Which of the i686 (win32) sources read the same on x86-64, for
scripts/tidy.sh: those clang-tidy has read there already need only the checks
whose findings depend on the target (its type widths and typedefs) on i686.

    python3 -m tooling tidy_alike ROOT I686_DATABASE X86_64_DATABASE ... [-- PREFIX ...]

prints "alike PATH" or "differs PATH" for each source of the i686 database
(left out and limited to the prefixes as tidy_sources does). A source
is alike where the first x86-64 database that builds it sees the same code
of ours: the text of every file below ROOT that the preprocessor keeps,
with the directives acted on and no macro expanded (GCC's
-fdirectives-only), is the same for both commands. Any #if on the target,
the platform or a define of one build makes it differ; so does a source that
can't be preprocessed that way.
"""

from __future__ import annotations

import hashlib
import json
import os
import shlex
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from tooling import processes
from tooling.programs import tidy_sources

PREPROCESS_LIMIT_S = 120


def argv_of(entry: dict) -> list[str]:
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def directives_only(argv: list[str]) -> list[str] | None:
    """The compile command made to print its preprocessed text with no macro
    expanded; None for a compiler that can't (clang has no -fdirectives-only)."""
    if "clang" in os.path.basename(argv[0]):
        return None
    kept, skip = [], False
    for arg in argv:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and not arg.startswith("-o"):
            kept.append(arg)
    return kept + ["-E", "-fdirectives-only", "-w", "-o", "-"]


def our_code(text: str, root: str) -> str:
    """The lines that files below root contribute, each file named by its
    path from root (a build may strip root from the paths it prints); not
    the build folders (the preprocessor names the one it runs in)."""
    kept, ours = [], False
    for line in text.splitlines():
        if line.startswith("# ") and '"' in line:
            path = line.split('"')[1]
            relative = os.path.relpath(path, root) if os.path.isabs(path) else path
            ours = not relative.startswith(("..", "<", "build/")) and not os.path.isabs(relative)
            if ours:
                kept.append(f"# {relative}")
        elif ours:
            kept.append(line)
    return "\n".join(kept)


def digest(entry: dict, root: str) -> str | None:
    argv = directives_only(argv_of(entry))
    if argv is None:
        return None
    result = processes.run(argv, cwd=entry["directory"], timeout=PREPROCESS_LIMIT_S, check=False)
    if result.returncode != 0:
        return None
    return hashlib.sha256(our_code(result.stdout, root).encode()).hexdigest()


def path_of(entry: dict, root: str) -> str:
    return os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)


def alike(i686: list[dict], x86_64: list[list[dict]], root: str,
          prefixes: tuple[str, ...], jobs: int = 2) -> dict[str, bool]:
    """{source of the i686 database: whether x86-64 sees the same code}."""
    sources = tidy_sources.new_sources(i686, root, set(), prefixes)
    own = {path_of(e, root): e for e in i686}
    other: dict[str, dict] = {}
    for database in x86_64:
        for entry in database:
            other.setdefault(path_of(entry, root), entry)
    pairs = [(own[s], other[s]) for s in sources if s in other]
    with ThreadPoolExecutor(jobs) as pool:
        digests = list(pool.map(lambda e: digest(e, root), [e for pair in pairs for e in pair]))
    same = {path_of(a, root): digests[2 * i] is not None and digests[2 * i] == digests[2 * i + 1]
            for i, (a, _) in enumerate(pairs)}
    return {s: same.get(s, False) for s in sources}


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    prefixes: tuple[str, ...] = ()
    if "--" in argv:
        argv, prefixes = argv[:argv.index("--")], tuple(argv[argv.index("--") + 1:])
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, i686, x86_64 = argv[0], argv[1], argv[2:]
    databases = [json.loads(Path(path).read_text(encoding="utf-8")) for path in [i686, *x86_64]]
    for source, same in alike(databases[0], databases[1:], root, prefixes).items():
        print(f"{'alike' if same else 'differs'} {source}")
    return 0

