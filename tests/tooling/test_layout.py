"""The tooling's shape, read from what its Python means (tests/tooling/shape.py):
programs run as `python3 -m tooling NAME`; no Python hides inside a shell
script; nothing uses sys.path; only the processes package starts processes;
the parts import only the parts below them, with no cycle."""

from __future__ import annotations

import pytest

from tests.tooling import shape

PROCESS_STARTS = {
    "call": "import subprocess\nsubprocess.run(['x'])",
    "import-only": "import subprocess",
    "from-import": "from subprocess import run\nrun(['x'])",
    "module-alias": "import subprocess as sp\nsp.Popen(['x'])",
    "name-alias": "from subprocess import check_output as co",
    "inside-a-function": "def f():\n    import subprocess\n    return subprocess.call(['x'])",
    "os.system": "import os\nos.system('x')",
    "os-alias.popen": "import os as o\no.popen('x')",
    "os.exec*": "from os import execvp",
    "os.spawn*": "import os\nos.spawnlp(os.P_WAIT, 'x', 'x')",
    "os.posix_spawnp": "import os\nos.posix_spawnp('x', ['x'], {})",
    "os.fork": "import os\npid = os.fork()",
    "star-import": "from os import *\nsystem('x')",
    "getattr": "import os\ngetattr(os, 'system')('x')",
    "asyncio-exec": "import asyncio\nasyncio.create_subprocess_exec('x')",
    "asyncio-shell": "from asyncio import create_subprocess_shell",
    "asyncio.subprocess": "from asyncio import subprocess as asp",
    "pty.spawn": "import pty\npty.spawn('x')",
    "__import__": "__import__('subprocess').run(['x'])",
    "import_module": "import importlib\nimportlib.import_module('subprocess')",
}
PATH_EDITS = {
    "attribute": "import sys\nsys.path.insert(0, '.')",
    "from-import": "from sys import path\npath.append('.')",
    "module-alias": "import sys as s\ns.path[:0] = ['.']",
    "assignment": "import sys\nsys.path = []",
    "read-only": "import os, sys\nroot = os.path.dirname(sys.path[0])",
}
CLEAN = {
    "another-modules-system": "import platform\nplatform.system()",
    "os-but-no-process": "import os\nos.path.join('a', os.environ.get('X', ''))\nos.getpid()",
    "os.path-imported": "from os import path\npath.join('a', 'b')",
    "sys-but-not-path": "import sys\nsys.exit(len(sys.argv))",
    "a-local-named-system": "system = 'WIN11'\nsystem.lower()\npath = 'a'\npath.upper()",
    "multiprocessing": "import multiprocessing\nmultiprocessing.Pool(2)",
    "asyncio-but-no-process": "import asyncio\nasyncio.run(asyncio.sleep(0))",
    "through-commands": "import commands\ncommands.run(['x'], timeout=1)",
}


@pytest.mark.parametrize("source", [pytest.param(s, id=f"process-{k}") for k, s in PROCESS_STARTS.items()]
                         + [pytest.param(s, id=f"path-{k}") for k, s in PATH_EDITS.items()])
def test_every_spelling_is_caught(source):
    assert shape.Module.parse(source, "tooling.programs.example").faults()


@pytest.mark.parametrize("source", [pytest.param(s, id=k) for k, s in CLEAN.items()])
def test_lookalikes_pass(source):
    assert shape.Module.parse(source, "tooling.programs.example").faults() == []


@pytest.mark.parametrize("module,is_package,allowed", [
    ("tooling.processes", True, True),
    ("tests.tooling.processes.test_processes", False, False),
    ("tooling.programs.demo", False, False),
])
def test_only_the_processes_package_starts_processes(module, is_package, allowed):
    faults = shape.Module.parse("import subprocess\nsubprocess.Popen(['x'])", module, is_package).faults()
    assert (faults == []) == allowed, faults


def test_not_even_the_processes_package_uses_sys_path():
    assert shape.Module.parse("import sys\nsys.path.append('.')", "tooling.processes", True).faults()


@pytest.mark.parametrize("source,module,is_package,imports", [
    ("from . import harness", "tooling.wine", True, {"tooling.wine", "tooling.wine.harness"}),
    ("from .poses import WIN11", "tooling.wine.harness", False,
     {"tooling.wine.poses", "tooling.wine.poses.WIN11"}),
    ("from .. import layout", "tooling.disc.check", False, {"tooling", "tooling.layout"}),
    ("import tooling.wine.poses as poses", "tooling.programs.demo", False, {"tooling.wine.poses"}),
])
def test_imports_are_read_as_python_resolves_them(source, module, is_package, imports):
    assert shape.Module.parse(source, module, is_package).imports() == imports


T = "tooling."
@pytest.mark.parametrize("sources,faults,cycle", [
    pytest.param({T + "processes": "", T + "plans.matrix": "from tooling import processes",
                  T + "disc.check": "from tooling.plans import matrix",
                  T + "programs.demo": "from tooling.disc import check\nfrom tooling import processes"},
                 [], None, id="downwards-only"),
    pytest.param({T + "plans.matrix": "from tooling.disc import layout", T + "disc.layout": ""},
                 ["plans imports disc, which is above it"], None, id="upwards"),
    pytest.param({T + "disc.check": "from tooling.plans import matrix",
                  T + "plans.matrix": "from tooling.disc import layout", T + "disc.layout": ""},
                 ["plans imports disc, which is above it"], ["disc", "plans", "disc"],
                 id="package-cycle-without-a-module-cycle"),
    pytest.param({T + "reports.timeline": "from tooling.release.make import stage",
                  T + "release.make": "import tooling.reports.page", T + "reports.page": ""},
                 ["reports imports release, which is above it"], ["release", "reports", "release"],
                 id="package-cycle-through-a-submodule-import"),
    pytest.param({T + "disc.check": "from tests.tooling.disc import support",
                  "tests.tooling.disc.support": ""},
                 ["disc imports test code: tests"], None, id="into-test-code"),
    pytest.param({"tests.tooling.disc.support": "from tooling.release import make",
                  T + "release.make": "from tooling.disc import layout", T + "disc.layout": "",
                  "tests.e2e.conftest": "from tests.tooling.disc import support\n"
                                        "from tooling.programs import demo",
                  T + "programs.demo": ""}, [], None, id="test-code-imports-any-part"),
    pytest.param({T + "extras.thing": "from tooling import processes",
                  T + "processes": "import tooling.extras.thing"},
                 ["extras has no place in the order of the parts",
                  "processes imports extras, which has no place in the order of the parts"],
                 ["extras", "processes", "extras"], id="a-part-the-order-does-not-place"),
])
def test_the_parts_import_downwards_without_a_cycle(sources, faults, cycle):
    modules = [shape.Module.parse(source, name, is_package=name == T + "processes")
               for name, source in sources.items()]
    graph = shape.part_graph(modules)
    assert shape.layering_faults(graph) == faults
    assert shape.cycle(graph) == cycle


def test_a_cycle_between_test_modules_is_found():
    modules = [shape.Module.parse("from tests.tooling.reports import b", "tests.tooling.disc.a"),
               shape.Module.parse("from tests.tooling.disc import a", "tests.tooling.reports.b")]
    assert shape.cycle(shape.module_graph(modules)) == [
        "tests.tooling.disc.a", "tests.tooling.reports.b", "tests.tooling.disc.a"]


@pytest.mark.parametrize("line,embedded", [
    ("mapfile -t sources < <(python3 - \"$seen\" <<'PY'", True),
    ("python3 -c 'import json'", True),
    ("/usr/bin/python3 -Bc 'print(1)'", True),
    ("python3 -\n", True),
    ("python3 -B -m tooling built_file_check --build x", False),
    ("/usr/bin/python3 -m pytest -q -c pytest.ini", False),
    ("export PYTHONDONTWRITEBYTECODE=1", False),
])
def test_python_inside_a_script_is_found(line, embedded):
    assert bool(shape.EMBEDDED_PYTHON.search(line)) == embedded


@pytest.fixture(scope="module")
def tree() -> list[shape.Module]:
    return shape.tree_modules()


def test_the_whole_tree_is_read(tree):
    names = {module.name for module in tree}
    # Beyond the packages: a build-time script, this guard itself, a package's tests.
    assert {"tooling.processes", "tooling.icon", "tooling.__main__", "tests.tooling.shape",
            "tests.tooling.wine.test_prefix"} <= names


def test_the_tree_starts_processes_only_through_commands_and_leaves_sys_path_alone(tree):
    assert [fault for module in tree for fault in module.faults()] == []


def test_no_script_runs_python_of_its_own():
    found = []
    for path in shape.tree_files():
        if path.suffix == ".md" or shape.is_python(path):
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except UnicodeDecodeError:
            continue
        found += [f"{path.relative_to(shape.REPO)}: {m.group(0).strip()}"
                  for m in shape.EMBEDDED_PYTHON.finditer(text)]
    assert found == [], "Python a module should hold, so that this guard reads it"


def test_no_module_import_cycle(tree):
    assert shape.cycle(shape.module_graph(tree)) is None


def test_the_parts_import_downwards_without_a_cycle_in_the_tree(tree):
    graph = shape.part_graph(tree)
    assert (shape.layering_faults(graph), shape.cycle(graph)) == ([], None)


def test_every_program_runs_through_the_one_entry():
    for path in (shape.REPO / "tooling" / "programs").glob("*.py"):
        if path.name == "__init__.py":
            continue
        text = path.read_text(encoding="utf-8")
        assert "def main(" in text and "__main__" not in text, path
        assert f"python3 -m tooling {path.stem}" in text, f"{path} says how to run it"
