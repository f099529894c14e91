"""The demo's disc: filled as a release fills it, a changed copy that differs
in one byte of one file, and the names --change takes. Needs the Windows
builds (scripts/build.sh), as the demo does."""

import argparse

import pytest

from tooling.disc import file_list, layout
from tooling.programs import demo


@pytest.fixture(scope="module", params=[32, 64], ids=["build32", "build64"])
def sample_disc(request, tmp_path_factory):
    files = layout.disc_files() if request.param == 32 else layout.disc_files_64()
    return demo.listed_disc(tmp_path_factory.mktemp("demo") / "disc", files)


def test_the_demo_discs_launcher_lists_its_files_as_they_lie(sample_disc):
    listed = file_list.read((sample_disc / "Launcher.exe").read_bytes())
    assert listed == file_list.entries_of(sample_disc)


@pytest.mark.parametrize("name", file_list.LISTED)
def test_a_changed_copy_differs_from_the_file_list_in_that_file_alone(sample_disc, tmp_path, name):
    before = {p.relative_to(sample_disc): p.read_bytes() for p in sample_disc.rglob("*")
              if p.is_file()}
    copy = tmp_path / "changed"
    old, new = demo.changed_copy(sample_disc, name, copy)
    assert old != new
    listed = file_list.read((copy / "Launcher.exe").read_bytes())
    differing = [a.path for a, b in zip(listed, file_list.entries_of(copy)) if a != b]
    assert differing == [name]
    # The disc as made is left as it was.
    assert {p.relative_to(sample_disc): p.read_bytes() for p in sample_disc.rglob("*")
            if p.is_file()} == before


@pytest.mark.parametrize("given,name", [
    ("Kestrin_64.exe", "Kestrin_64.exe"),
    ("res/Drassil.exe", "res\\Drassil.exe"),
    ("drassil.exe", "res\\Drassil.exe"),
    ("WINIO.DLL", "WinIo.dll"),
])
def test_change_takes_a_listed_file_by_its_name_or_path(given, name):
    assert demo.listed_name(given) == name


def test_change_refuses_a_file_the_file_list_does_not_name():
    with pytest.raises(argparse.ArgumentTypeError, match="Launcher.exe is none of"):
        demo.listed_name("Launcher.exe")
