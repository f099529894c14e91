"""What the tooling's Python means, read with ast: the dotted names a module
uses once its imports and aliases are followed (`import subprocess as sp`,
`from os import system`), the modules it imports, the part of the tooling
each module belongs to, and the faults of the graph those parts form."""

from __future__ import annotations

import ast
import re
from dataclasses import dataclass
from pathlib import Path

from tooling import processes

REPO = Path(__file__).resolve().parents[2]

# The tooling's parts from the bottom up: each imports only the parts before
# it. The package's own __init__ is "tooling"; its entry, "__main__", is top.
ORDER = ("tooling", "processes", "errors", "icon", "run_from_swap", "plans", "disc", "drive",
         "wine", "reports", "release", "stages", "programs", "__main__")
# Test code (every module below tests/) may import every part; no part
# imports it.
TEST_PART = "tests"

# Starting a process, by any of the standard library's ways but the
# multiprocessing package (which only starts Python again).
PROCESS_START = re.compile(r"""
    (asyncio\.)?subprocess(\..+)?
  | asyncio\.create_subprocess_(exec|shell)
  | os\.(system|popen|exec\w*|spawn\w*|posix_spawn\w*|fork|forkpty)
  | pty\.(spawn|fork)
""", re.VERBOSE)
PATH_EDIT = re.compile(r"sys\.path(\..+)?")
# Modules a star import would hide one of those names in.
STAR_HIDES = {"os", "sys", "pty", "asyncio", "subprocess", "asyncio.subprocess"}

# Python run from a shell script or CMake file: `python3 -`, `python3 -c`.
EMBEDDED_PYTHON = re.compile(r"\bpython[\d.]*(\s+-[A-Za-z]+)*\s+-([A-Za-z]*c)?(\s|$)", re.MULTILINE)


@dataclass(frozen=True)
class Module:
    name: str  # dotted, as imported: "tooling.disc.layout", "tooling.disc" for its __init__.py
    is_package: bool
    tree: ast.Module

    @staticmethod
    def parse(source: str, name: str, is_package: bool = False) -> Module:
        return Module(name, is_package, ast.parse(source))

    @property
    def part(self) -> str:
        """The part: a tooling module's subpackage or module below tooling/
        ("disc" for tooling.disc.layout), "tests" for test code."""
        parts = self.name.split(".")
        if parts[0] == "tooling" and len(parts) > 1:
            return parts[1]
        return parts[0]

    def _absolute(self, node: ast.ImportFrom) -> str:
        if not node.level:
            return node.module or ""
        package = self.name.split(".") if self.is_package else self.name.split(".")[:-1]
        base = package[:len(package) - (node.level - 1)]
        return ".".join(base + ([node.module] if node.module else []))

    def imports(self) -> set[str]:
        """Every module name an import statement may load, at any depth."""
        found = set()
        for node in ast.walk(self.tree):
            if isinstance(node, ast.Import):
                found.update(alias.name for alias in node.names)
            elif isinstance(node, ast.ImportFrom):
                base = self._absolute(node)
                found.add(base)
                found.update(f"{base}.{alias.name}" for alias in node.names if alias.name != "*")
        return found

    def uses(self) -> list[tuple[int, str]]:
        """(line, dotted name) for every import binding and every name or
        attribute chain that resolves through one, such as `sp.run` after
        `import subprocess as sp` ("subprocess.run"; the chain's own
        "subprocess" not again)."""
        bound: dict[str, str] = {}
        found: set[tuple[int, str]] = set()

        def use(line: int, name: str) -> None:
            found.add((line, name))

        for node in ast.walk(self.tree):
            if isinstance(node, ast.Import):
                for alias in node.names:
                    top = alias.name if alias.asname else alias.name.split(".")[0]
                    bound[alias.asname or top] = top
                    use(node.lineno, alias.name)
            elif isinstance(node, ast.ImportFrom):
                base = self._absolute(node)
                for alias in node.names:
                    bound[alias.asname or alias.name] = f"{base}.{alias.name}"
                    use(node.lineno, f"{base}.{alias.name}")

        def resolve(node: ast.AST) -> str | None:
            if isinstance(node, ast.Name):
                return bound.get(node.id)
            if isinstance(node, ast.Attribute) and (base := resolve(node.value)):
                return f"{base}.{node.attr}"
            return None

        for node in ast.walk(self.tree):
            if isinstance(node, (ast.Name, ast.Attribute)) and (name := resolve(node)):
                use(node.lineno, name)
            elif isinstance(node, ast.Call) and node.args and isinstance(node.args[-1], ast.Constant) \
                    and isinstance(node.args[-1].value, str):
                # getattr(os, "system"), __import__("subprocess"), importlib.import_module(...)
                func = node.func.id if isinstance(node.func, ast.Name) else resolve(node.func)
                if func == "getattr" and len(node.args) == 2 and (base := resolve(node.args[0])):
                    use(node.lineno, f"{base}.{node.args[1].value}")
                elif func in ("__import__", "importlib.import_module") and len(node.args) == 1:
                    use(node.lineno, node.args[0].value)
        return sorted((line, name) for line, name in found
                      if not any(line == other_line and other.startswith(name + ".")
                                 for other_line, other in found))

    def faults(self) -> list[str]:
        """Process starts outside the processes package, and sys.path by any spelling."""
        faults = []
        for line, name in self.uses():
            where = f"{self.name}:{line}"
            if PATH_EDIT.fullmatch(name):
                faults.append(f"{where} uses {name}")
            elif PROCESS_START.fullmatch(name) and self.part != "processes":
                faults.append(f"{where} starts a process itself ({name}), not through processes")
            elif name.endswith(".*") and name[:-2] in STAR_HIDES:
                faults.append(f"{where} hides what it uses behind from {name[:-2]} import *")
        return faults


def layering_faults(graph: dict[str, set[str]]) -> list[str]:
    """Edges of the part graph that go upwards, into test code, or from a part
    the order doesn't place."""
    def is_test(part: str) -> bool:
        return part == TEST_PART

    faults = []
    for part in sorted(graph):
        if not is_test(part) and part not in ORDER:
            faults.append(f"{part} has no place in the order of the parts")
            continue
        for imported in sorted(graph[part] - {part}):
            if is_test(part):
                continue
            if is_test(imported):
                faults.append(f"{part} imports test code: {imported}")
            elif imported not in ORDER:
                faults.append(f"{part} imports {imported}, which has no place in the order of the parts")
            elif ORDER.index(imported) > ORDER.index(part):
                faults.append(f"{part} imports {imported}, which is above it")
    return faults


def cycle(graph: dict[str, set[str]]) -> list[str] | None:
    """One cycle of the graph, first node repeated at its end, or None."""
    done: set[str] = set()

    def visit(node: str, path: list[str]) -> list[str] | None:
        if node in path:
            return path[path.index(node):] + [node]
        if node in done:
            return None
        for successor in sorted(graph.get(node, set()) - {node}):
            if found := visit(successor, path + [node]):
                return found
        done.add(node)
        return None

    for node in sorted(graph):
        if found := visit(node, []):
            return found
    return None


def module_graph(modules: list[Module]) -> dict[str, set[str]]:
    known = {module.name for module in modules}
    return {module.name: module.imports() & known for module in modules}


def part_graph(modules: list[Module]) -> dict[str, set[str]]:
    part = {module.name: module.part for module in modules}
    graph: dict[str, set[str]] = {module.part: set() for module in modules}
    for name, imported in module_graph(modules).items():
        graph[part[name]].update(part[other] for other in imported)
    return graph


def tree_files() -> list[Path]:
    """The tree's files as git knows them, new ones not yet added included."""
    listed = processes.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           timeout=60, cwd=REPO).stdout
    return [REPO / name for name in sorted(set(listed.split("\0"))) if name and (REPO / name).is_file()]


def is_python(path: Path) -> bool:
    if path.suffix == ".py":
        return True
    with path.open("rb") as file:
        first = file.readline(200)
    return first.startswith(b"#!") and b"python" in first


def tree_modules() -> list[Module]:
    modules = []
    for path in filter(is_python, tree_files()):
        parts = path.relative_to(REPO).with_suffix("").parts if path.suffix == ".py" \
            else path.relative_to(REPO).parts
        is_package = parts[-1] == "__init__"
        name = ".".join(parts[:-1] if is_package else parts)
        modules.append(Module.parse(path.read_text(encoding="utf-8"), name, is_package))
    return modules
