"""The tooling's one entry (tooling/__main__.py): its commands, its usage,
and a python3 that lacks the tooling's packages told so in one line, before
any command runs."""

from __future__ import annotations

import sys

import pytest

from tooling import errors, processes
from tooling.__main__ import DEPENDENCIES, commands
from tooling.disc import layout

LIMIT_S = 60


def entry(*argv: str, without: tuple[str, ...] = ()) -> processes.Result:
    """python3 -m tooling ARGV, as a python3 that has none of `without` runs it."""
    hide = "".join(f"sys.modules[{name!r}] = None; " for name in without)
    code = ("import runpy, sys; " + hide
            + f"sys.argv = ['tooling', *{list(argv)!r}]; "
            + "runpy.run_module('tooling', run_name='__main__', alter_sys=True)")
    return processes.run([sys.executable, "-B", "-c", code], cwd=layout.REPO, timeout=LIMIT_S,
                         check=False)


def test_every_program_is_a_command():
    assert commands() == sorted(p.stem for p in (layout.REPO / "tooling" / "programs").glob("*.py")
                                if p.stem != "__init__")
    assert {"demo", "release", "disc_check", "built_file_check", "lay_out_disc"} <= set(commands())


@pytest.mark.parametrize("argv,code,says", [
    ((), errors.USAGE, "usage: python3 -m tooling COMMAND"),
    (("--help",), 0, "commands: bench, built_file_check, demo,"),
    (("no_such_command",), errors.USAGE, "no command 'no_such_command'"),
], ids=["nothing", "help", "unknown"])
def test_usage(argv, code, says):
    result = entry(*argv)
    assert result.returncode == code, result.output
    assert says in result.output


@pytest.mark.parametrize("command", commands())
def test_a_python3_without_the_packages_is_told_in_one_line(command, tmp_path):
    result = entry(command, str(tmp_path / "out"), without=tuple(DEPENDENCIES))
    assert result.returncode == errors.ENVIRONMENT, result.output
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1, result.stderr
    assert lines[0].startswith(f"python3 -m tooling {command}: this python3 (")
    assert all(name in lines[0] and DEPENDENCIES[name] in lines[0] for name in DEPENDENCIES)
    assert result.stdout == "" and list(tmp_path.iterdir()) == []


def test_only_what_is_missing_is_named():
    result = entry("built_file_check", "--help", without=("fusepy",))
    assert result.returncode == errors.ENVIRONMENT
    assert "lacks fusepy:" in result.stderr and "pefile" not in result.stderr
