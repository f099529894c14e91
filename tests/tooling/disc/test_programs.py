"""The program judgement against the shared fixtures (tests/programs/): for
every row of cases.tsv, what CreateProcess would do with that file on that
Windows. The C++ preview answers to the same table."""

from __future__ import annotations

import pytest

from tooling.disc import pe
from tests.tooling.disc import programs

CASES = programs.cases()


def test_the_committed_fixtures_are_what_the_generator_writes():
    committed = {path.name: path.read_bytes() for path in programs.FOLDER.glob("*.exe")}
    assert committed == programs.FIXTURES, \
        "write them again: disc.tests.programs.write() (and commit them)"


@pytest.mark.parametrize("case", CASES, ids=[f"{c.fixture}-{pe.version_text(c.windows)}-{c.machine}"
                                            for c in CASES])
def test_the_judgement_matches_every_case(case):
    path = programs.FOLDER / case.fixture
    image = pe.read_program(path) if path.is_file() else "missing"
    refusal = pe.program_refusal(image, case.windows, case.machine)
    assert (refusal.error if refusal else "starts") == \
        (case.verdict if case.verdict == "starts" else int(case.verdict)), refusal


def test_the_table_covers_every_verdict_and_fixture():
    assert {c.verdict for c in CASES} == {"starts", "2", "129", "193", "216"}
    assert {c.fixture for c in CASES} >= set(programs.FIXTURES)
