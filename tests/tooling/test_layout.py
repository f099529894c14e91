"""The tooling's shape, read from its source: programs are run as
`python3 -m tools.NAME`, no module edits sys.path, the project's modules
import each other without a cycle, and only the commands package starts
processes itself."""

from __future__ import annotations

import ast
from pathlib import Path

from disc import layout

PACKAGES = ("commands", "disc", "e2e", "plans", "release", "reports", "tests", "tools", "wine")


def modules() -> dict[str, Path]:
    found = {}
    for package in PACKAGES:
        for path in (layout.REPO / package).rglob("*.py"):
            parts = path.relative_to(layout.REPO).with_suffix("").parts
            found[".".join(parts[:-1] if parts[-1] == "__init__" else parts)] = path
    return found


def imports(path: Path, known: dict[str, Path]) -> set[str]:
    """The project's modules that `path` imports, at any depth of its code."""
    found = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.Import):
            names = [alias.name for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module:
            names = [node.module] + [f"{node.module}.{alias.name}" for alias in node.names]
        else:
            continue
        found.update(name for name in names if name in known)
    return found


def test_no_import_cycle():
    known = modules()
    graph = {name: imports(path, known) - {name} for name, path in known.items()}
    done: set[str] = set()

    def visit(name: str, path: list[str]) -> None:
        if name in path:
            raise AssertionError("import cycle: " + " -> ".join(path[path.index(name):] + [name]))
        if name in done:
            return
        for imported in sorted(graph[name]):
            visit(imported, path + [name])
        done.add(name)

    for name in sorted(graph):
        visit(name, [])


def test_no_path_edits_and_one_way_to_start_a_process():
    for name, path in modules().items():
        tree = ast.parse(path.read_text(encoding="utf-8"))
        attributes = {(n.value.id, n.attr) for n in ast.walk(tree)
                      if isinstance(n, ast.Attribute) and isinstance(n.value, ast.Name)}
        assert ("sys", "path") not in attributes, f"{path} edits sys.path"
        if name != "commands":
            assert not any(module == "subprocess" for module, _ in attributes), \
                f"{path} starts processes itself"


def test_every_program_runs_as_a_module():
    for path in (layout.REPO / "tools").glob("*.py"):
        if path.name == "__init__.py":
            continue
        text = path.read_text(encoding="utf-8")
        assert "def main(" in text and 'if __name__ == "__main__":' in text, path
        assert f"python3 -m tools.{path.stem}" in text, f"{path} says how to run it"
