"""Which sources clang-tidy reads from a compile database: each once per
architecture across presets, none that are broken on purpose or built."""

from __future__ import annotations

import pytest

from tooling.programs import tidy_sources

ROOT = "/repo"


def entry(file: str, directory: str = "/repo/build/host") -> dict:
    return {"directory": directory, "file": file}


@pytest.mark.parametrize("database,seen,prefixes,expected", [
    pytest.param([entry("/repo/launcher/Run.cpp"), entry("../../inspect/Classify.cpp")], set(), (),
                 ["launcher/Run.cpp", "inspect/Classify.cpp"], id="absolute-and-relative-paths"),
    pytest.param([entry("/repo/launcher/Run.cpp")], {"launcher/Run.cpp"}, (), [],
                 id="read-by-an-earlier-preset"),
    pytest.param([entry("/repo/launcher/Run.cpp"), entry("/repo/launcher/Run.cpp")], set(), (),
                 ["launcher/Run.cpp"], id="twice-in-one-database"),
    pytest.param([entry("/repo/tests/checks/fixtures/Broken.cpp"), entry("/repo/build/host/gen.cpp"),
                  entry("/elsewhere/x.cpp"), entry("/repo/launcher/Run.h"), entry("/repo/fuzz/Smbios.c")],
                 set(), (), [], id="left-out"),
    pytest.param([entry("/repo/e2e/doubles/WinIo.cpp"), entry("/repo/platform/win32/Registry.cpp"),
                  entry("/repo/platform/Paths.cpp")], set(), ("e2e/", "platform/win32/"),
                 ["e2e/doubles/WinIo.cpp", "platform/win32/Registry.cpp"], id="below-the-prefixes-only"),
])
def test_new_sources(database, seen, prefixes, expected):
    assert tidy_sources.new_sources(database, ROOT, seen, prefixes) == expected


def test_the_seen_file_carries_sources_to_the_next_preset(tmp_path, capsys):
    seen = tmp_path / "x86_64"
    host, win64 = tmp_path / "host.json", tmp_path / "win64.json"
    host.write_text('[{"directory": "/repo", "file": "launcher/Run.cpp"}]')
    win64.write_text('[{"directory": "/repo", "file": "launcher/Run.cpp"},'
                     ' {"directory": "/repo", "file": "launcher/win32/Main.cpp"}]')
    for database in (host, win64):
        assert tidy_sources.main([str(seen), str(database), ROOT]) == 0
    assert capsys.readouterr().out.split() == ["launcher/Run.cpp", "launcher/win32/Main.cpp"]
    assert seen.read_text().split() == ["launcher/Run.cpp", "launcher/win32/Main.cpp"]
