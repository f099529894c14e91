"""Every test, stage by stage, as scripts/test.sh runs them once it has
installed what they need: the logic on the host (under ASan and UBSan, and
a short run of its fuzz targets), the tooling's own tests, both Windows
builds with their checks, the signed release, the report pages in
Chromium, the end-to-end suite under Wine on both builds, and clang-tidy
over every source beside them all. Each stage's time in a table at the end.

    python3 -m tooling test
    python3 -m tooling test release [--make-only | --made] [PYTEST ARGUMENTS]

On four cores or more, stages that need nothing of each other run side by
side (each one's output shown whole as it ends), and the Wine suite runs on
several workers; on fewer, one after another (tooling/stages.py runs them).

`test release` (scripts/test-release.sh) is the release's tests; its
--help says what they show.
"""

from __future__ import annotations

import argparse
import os
import sys

from tooling import errors, processes, stages
from tooling.disc import layout

RELEASE_HELP = """\
usage: python3 -m tooling test release [--make-only | --made] [PYTEST ARGUMENTS]

The release's tests: makes a test-signed release in build/release-test/release
(image, detached signatures, SHA256SUMS, evidence page without runs), then
checks it, broken discs and a vendor's disc with the disc check, builds it
again from one clean copy of the source in another folder (once signing, once
attaching the detached signatures), and shows that a failed release leaves
the previous one as it was. Ignores any SIGN_PFX or token: the checks need the
test CA. The evidence page's runs under Wine are the end-to-end suite's.

  --make-only   makes the release and stops
  --made        tests the one made before (python3 -m tooling test makes it
                first, as the end-to-end suite runs its image)
  the rest goes to pytest (-k NAME, --durations=0)"""

PYTHON = "/usr/bin/python3"
MIN = 60
# Each stage's time limit, well above the slowest run seen (docs/machines.md:
# 2 cores with 32-bit Wine under qemu-user: host 167 s, fuzzing 45 s, the
# Windows builds 86 s, the release's tests 491 s, the pages 22 s, the
# end-to-end suite 359 s, clang-tidy 1246 s); the whole run has 90 minutes
# in CI.
CONFIGURE_LIMIT_S = 10 * MIN
BUILD_LIMIT_S = 30 * MIN
FUZZ_LIMIT_S = 20 * MIN
PREFIXES_LIMIT_S = 30 * MIN
MADE_LIMIT_S = 30 * MIN
TESTS_LIMIT_S = 20 * MIN
RELEASE_TESTS_LIMIT_S = 60 * MIN
PAGES_LIMIT_S = 15 * MIN
E2E_LIMIT_S = 60 * MIN
LEFTOVERS_LIMIT_S = 15 * MIN
TIDY_LIMIT_S = 75 * MIN
# Inside `test release`: a release made alone builds everything it holds
# first; each pytest ends before the stage that runs them would end it.
RELEASE_MAKE_LIMIT_S = 60 * MIN
RELEASE_PYTEST_LIMIT_S = 55 * MIN

HOST = "host: build and tests"
FUZZ = "fuzz (5 s a target)"
WIN32 = "win32: build and checks"
WIN32_RELEASE = "win32-release: build, checks"
WIN64 = "win64: build and checks"
PREFIXES = "Wine prefixes"
MADE = "release: made"
TOOLING = "tooling tests"
RELEASE = "release: tests"
PAGES = "pages in Chromium"
E2E = "end to end under Wine"
LEFTOVERS = "killed programs' leftovers"

PRESETS = ("host", "fuzz", "win32", "win64")

RELEASE_WORK = "build/release-test"
CLEAN_COPY = "tests/tooling/release/test_release.py::test_a_clean_copy_elsewhere_gives_identical_bytes"
# The test CA signs the release the checks read, whatever the caller's
# environment names.
SIGNING = ("SIGN_PFX", "SIGN_PASSWORD", "SIGN_TIMESTAMP_URL", "SIGN_PKCS11_MODULE",
           "SIGN_PKCS11_KEY", "SIGN_PKCS11_CERT", "SIGN_PIN_FILE")
# pytest's status when its arguments leave it no test.
NO_TESTS = 5


def e2e_workers(cores: int) -> int | None:
    """The Wine suite on a worker for every two cores, eight at most, each
    with prefixes of its own; on few cores, none beside it."""
    return None if cores < stages.SIDE_BY_SIDE_CORES else min(cores // 2, 8)


def release_workers(cores: int) -> int:
    """A worker for every two cores, two at least and eight at most: the
    longest of the release's tests mostly wait for Wine."""
    return max(2, min(cores // 2, 8))


def pytest(*arguments: str) -> tuple[str, ...]:
    return (PYTHON, "-m", "pytest", "-q", *arguments)


def plan(cores: int) -> stages.Plan:
    workers = e2e_workers(cores)
    e2e = ("-n", str(workers)) if workers else ()
    return stages.Plan(
        # clang-tidy reads the presets' compile databases.
        setup=tuple(stages.Stage(f"configure {preset}", ("cmake", "--preset", preset),
                                 CONFIGURE_LIMIT_S) for preset in PRESETS),
        # clang-tidy waits for nothing the stages make but reads every
        # source; at the lowest priority it takes only the processor time
        # they leave (the Wine stages leave much).
        beside=stages.Beside(stages.Stage("clang-tidy (beside them)", ("scripts/tidy.sh",),
                                          TIDY_LIMIT_S),
                             heading="clang-tidy (beside the stages)", log="build/tidy.log"),
        steps=(
            stages.Together((
                stages.Stage(HOST, ("cmake", "--workflow", "--preset", "host"), BUILD_LIMIT_S),
                stages.Stage(FUZZ, ("scripts/fuzz.sh", "5"), FUZZ_LIMIT_S),
                stages.Stage(WIN32, ("cmake", "--workflow", "--preset", "win32"), BUILD_LIMIT_S),
                # The release's own build of the disc's files, whose launcher
                # requires its file list.
                stages.Stage(WIN32_RELEASE, ("cmake", "--workflow", "--preset", "win32-release"),
                             BUILD_LIMIT_S),
                stages.Stage(WIN64, ("cmake", "--workflow", "--preset", "win64"), BUILD_LIMIT_S),
                stages.Stage(PREFIXES, (PYTHON, "-m", "tooling", "wine_prefixes"),
                             PREFIXES_LIMIT_S),
            )),
            # The suite runs the disc of the test-signed release, made here
            # from the builds' folders.
            stages.Stage(MADE, (PYTHON, "-m", "tooling", "test", "release", "--make-only"),
                         MADE_LIMIT_S, needs=(HOST, WIN32, WIN32_RELEASE, WIN64)),
            stages.Together((
                # The tooling's fast tests are what a bare pytest runs
                # (pytest.ini); some read the host build's programs.
                stages.Stage(TOOLING, pytest("-m", "not leftovers"), TESTS_LIMIT_S,
                             needs=(HOST,)),
                stages.Stage(RELEASE, (PYTHON, "-m", "tooling", "test", "release", "--made",
                                       "-m", "not leftovers"),
                             RELEASE_TESTS_LIMIT_S, needs=(MADE, PREFIXES)),
                stages.Stage(PAGES, pytest("tests/tooling/reports/test_pages.py"), PAGES_LIMIT_S,
                             needs=(HOST,)),
                stages.Stage(E2E, pytest("-rs", "--durations=10", *e2e, "tests/e2e"),
                             E2E_LIMIT_S, needs=(MADE, PREFIXES, WIN32, WIN64)),
            )),
            # What a killed program left, any release or test of leftovers
            # ends, machine-wide: those tests run with nothing else under way.
            stages.Stage(LEFTOVERS, pytest("-m", "leftovers", "tests/tooling/processes",
                                           "tests/tooling/release/test_together.py"),
                         LEFTOVERS_LIMIT_S, needs=(TOOLING, RELEASE, PAGES, E2E)),
        ))


def release_steps(argv: list[str]) -> tuple[bool, bool, list[str]]:
    """Whether to make the release, whether to test it, and pytest's
    arguments: --make-only or --made count as the first argument only."""
    first = argv[0] if argv else ""
    if first == "--make-only":
        return True, False, []
    if first == "--made":
        return False, True, argv[1:]
    return True, True, argv


def release_status(status: int, clean_copy: int) -> int:
    """The status of the two pytests: NO_TESTS (the arguments, -k ..., left
    none in one) fails only if they left none in either."""
    if status == NO_TESTS and clean_copy != NO_TESTS:
        return clean_copy
    if clean_copy not in (0, NO_TESTS):
        return clean_copy
    return status


def _waited(proc: processes.Process, limit_s: float) -> int:
    try:
        return stages.exit_status(proc.wait(limit_s))
    except processes.CommandTimedOut as error:
        print(error, flush=True)
        return errors.FAILED


def release_tests(argv: list[str]) -> int:
    if argv[:1] in (["-h"], ["--help"]):
        print(RELEASE_HELP)
        return 0
    make, test, arguments = release_steps(argv)
    work = layout.REPO / RELEASE_WORK
    if make:
        env = {name: value for name, value in os.environ.items() if name not in SIGNING}
        made = processes.start(["scripts/release.sh", "--no-runs", "--work", RELEASE_WORK,
                                "--out", f"{RELEASE_WORK}/release"],
                               cwd=layout.REPO, env=env, stdout=None)
        if status := _waited(made, RELEASE_MAKE_LIMIT_S):
            return status
    if not test:
        return 0
    # Building the release again from a clean copy takes longest by far (a
    # build from nothing): it starts first, in a pytest of its own, and the
    # other tests share the workers beside it. In one pytest it came last,
    # as the workers take the tests in order, and the stage waited for it
    # alone.
    work.mkdir(parents=True, exist_ok=True)
    log = work / "clean-copy.log"
    with open(log, "wb") as out:
        clean_copy = processes.start([PYTHON, "-B", "-m", "pytest", "-q", CLEAN_COPY, *arguments],
                                     cwd=layout.REPO, stdout=out, stderr=processes.STDOUT)
    try:
        rest = processes.start(
            [PYTHON, "-B", "-m", "pytest", "-q", "-n", str(release_workers(stages.cores())),
             "--durations=15", "tests/tooling/disc", "tests/tooling/release",
             "tests/tooling/reports/test_evidence.py", "tests/tooling/programs/test_demo.py",
             "--deselect", CLEAN_COPY, *arguments], cwd=layout.REPO, stdout=None)
        status = _waited(rest, RELEASE_PYTEST_LIMIT_S)
        clean_copy_status = _waited(clean_copy, RELEASE_PYTEST_LIMIT_S)
    finally:
        if clean_copy.returncode is None:
            clean_copy.end()
    print(f"== {CLEAN_COPY}", flush=True)
    sys.stdout.buffer.write(log.read_bytes())
    sys.stdout.flush()
    return release_status(status, clean_copy_status)


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m tooling test", description=__doc__.split("\n\n")[0],
        epilog="python3 -m tooling test release --help: the release's tests",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--install-took", type=float, default=0.0, metavar="SECONDS",
                        help="the time scripts/test.sh took installing what the tests need: "
                             "the table's first row, and part of its total")
    parser.add_argument("--install-status", type=int, default=None, metavar="STATUS",
                        help="how that install ended; other than 0, nothing runs")
    return parser.parse_args(argv)


def main() -> int:
    argv = sys.argv[1:]
    if argv[:1] == ["release"]:
        return release_tests(argv[1:])
    options = parse(argv)
    rows = [] if options.install_status is None else [
        ("install", options.install_took, options.install_status)]
    if options.install_status:
        table = stages.Table()
        table.add(*rows[0])
        stages.say()
        stages.say(table.text(options.install_took))
        return options.install_status
    return stages.run(plan(stages.cores()), root=layout.REPO, cores=stages.cores(), rows=rows,
                      before_s=options.install_took, wineserver=stages.find_wineserver())
