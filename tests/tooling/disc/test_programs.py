"""The shared program fixtures (tests/programs/) as the disc check judges
them: through the host build's program_judgement, which runs the preview's
judgement. Its C++ tests hold that judgement to every row of cases.tsv;
here the disc check's path to it answers the same table, so the wiring is
tested, not the rules again."""

from __future__ import annotations

import pytest

from tooling import errors
from tooling.disc import check as disc_check
from tooling.disc import pe
from tests.tooling.disc import programs

needs_the_judgement = pytest.mark.skipif(
    not pe.PROGRAM_JUDGEMENT.is_file(),
    reason="the judgement is the host preset's program_judgement: cmake --workflow --preset host")


def test_the_committed_fixtures_are_what_the_generator_writes():
    committed = {path.name: path.read_bytes() for path in programs.FOLDER.glob("*.exe")}
    assert committed == programs.FIXTURES, \
        "write them again: disc.tests.programs.write() (and commit them)"


@needs_the_judgement
def test_the_disc_checks_judgement_gives_the_tables_answers():
    cases = programs.cases()
    windows = sorted({(c.windows, c.machine) for c in cases})
    fixtures = sorted({c.fixture for c in cases})
    judged = dict(zip(fixtures, pe.judge([programs.FOLDER / f for f in fixtures], windows)))
    wrong = []
    for case in cases:
        refusal = disc_check.program_refusal(judged[case.fixture], (case.windows, case.machine))
        found = str(refusal.error) if refusal else "starts"
        if found != case.verdict:
            wrong.append(f"{case.fixture} on {pe.version_text(case.windows)} {case.machine}: "
                         f"{found} ({refusal}), not {case.verdict}")
    assert not wrong, "\n".join(wrong)
    assert len(cases) > len(fixtures)


@needs_the_judgement
def test_headers_beyond_the_first_mib_are_named_by_the_check(tmp_path):
    """A rule no fixture shows (a file of over a MiB): the judgement reads
    no headers past the first MiB, which no linker writes, and refuses the
    file; the check names that itself, as the machines check, reading the
    file through pefile, may find nothing wrong with it."""
    path = tmp_path / "far.exe"
    path.write_bytes(programs.image(programs.Program(programs.X86, programs.GUI, (5, 1),
                                                     new_header_at=1 << 20)))
    windows = ((6, 1), "x64")
    judged, = pe.judge([path], [windows])
    assert judged.kind == "far headers"
    program = disc_check.program_refusal(judged, windows)
    library = disc_check.library_refusal(judged, windows, "x86")
    for refusal in (program, library):
        assert (refusal.error, refusal.cell) == (193, "bad header")
        assert refusal.cell not in disc_check.REPORTED_ELSEWHERE


def test_without_the_judgement_the_check_stops_in_one_line(tmp_path, capsys, monkeypatch):
    """Where programs run means nothing without the judgement: the check
    says how to build it, as the machine's problem, before checking."""
    monkeypatch.setattr(errors, "install_sigterm", lambda: None)  # this process's own
    missing = tmp_path / "program_judgement"
    code = errors.main("disc_check", lambda: len(disc_check.check_disc(tmp_path, [],
                                                                       judge=missing)))
    assert (code, capsys.readouterr().err) == (
        errors.ENVIRONMENT, f"disc_check: the program judgement {missing} is not built "
        "(cmake --workflow --preset host, or scripts/build.sh)\n")
