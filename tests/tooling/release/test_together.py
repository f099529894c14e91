"""Releases as a team makes them: two at once into two folders, each image
holding its own payload (one waits for the other where they share a work
folder or the Wine prefixes, and says so in one line); and a release
stopped by a real signal at several points (Xvfb starting, the prefix
being made, its first program, the launcher's runs) or killed, with no
process of it left, found by the mark commands puts in their environment
rather than by name."""

from __future__ import annotations

import os
import shutil
import signal
import sys
import time
from pathlib import Path

import pytest

from tooling import processes
from tooling import errors
from tests.tooling.helpers import ctrl_c_as_in_a_terminal
from tooling.disc import iso
from tooling.disc import layout as disc
from tooling.release import make
from tooling.wine import harness
from tooling.wine import prefix as wp
from tooling.wine.display import Xvfb

LIMIT_S = 1800
# A process of a stopped release that Wine starts as it goes would show
# within this time; none may.
SETTLE_S = 3


def wine_here() -> bool:
    try:
        wp.Prefix("unused")
    except (OSError, RuntimeError, processes.CommandFailed):
        return False
    return shutil.which("Xvfb") is not None


def release_argv(out: Path, work: Path, payload: Path | None, prefixes: Path,
                 runs: bool = True, copies: bool = True) -> list[str]:
    """The release command with its Wine prefixes in `prefixes`, so that a test
    may make them or stop their making without touching the suite's (as
    copies of the machine's made ones, or, without `copies`, made anew);
    with the evidence runs where they are made (the sample payload) and
    there is Wine."""
    runs = [] if runs and payload is None and wine_here() else ["--no-runs"]
    templates = "" if copies else "harness.TEMPLATES = None; "
    return [sys.executable, "-B", "-c",
            "import sys; from pathlib import Path; from tooling import errors; "
            "from tooling.wine import harness; from tooling.programs import release; "
            f"harness.PREFIXES = Path(sys.argv[1]); {templates}"
            "sys.exit(errors.main('release', lambda: release.main(sys.argv[2:])))",
            str(prefixes), "--no-build", f"--out={out}", f"--work={work}", *runs,
            *([f"--payload={payload}"] if payload else [])]


def copies_made(prefixes: Path) -> None:
    """The machine's made prefixes copied into `prefixes`, as a release's
    first use would copy them."""
    with Xvfb() as x:
        for arch in ("win64", *(() if wp.wine32_problem() else ("win32",))):
            wp.Prefix(harness.TEMPLATES / arch, arch, x.display).copy_to(prefixes / arch)


def own_payload(vendor: Path, folder: Path, text: str) -> Path:
    """The vendor's payload with a driver file of its own."""
    shutil.copytree(vendor, folder)
    (folder / "drivers" / "chipset").mkdir(parents=True)
    (folder / "drivers" / "chipset" / "second.txt").write_text(text)
    return folder


def without_signing_keys() -> dict:
    return {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}


def processes_of(mark: str) -> list[str]:
    return [processes._name(pid) for pid in processes.marked(mark)]


# Which payload each of two releases gets (None: the sample one, with the
# evidence runs where there is Wine), and whether they share --work.
@pytest.mark.parametrize("payloads,shared_work,waits_for", [
    (("mine", "mine2"), True, "the work folder"),
    ((None, "mine2"), False, None),
    ((None, None), False, None),
], ids=["two-payloads-one-work-folder", "sample-with-runs-and-a-payload",
        "two-samples-with-runs"])
def test_two_releases_at_once_each_ship_their_own_payload(payloads, shared_work, waits_for,
                                                         payload, tmp_path):
    started = []
    for index, name in enumerate(payloads):
        folder = own_payload(payload, tmp_path / name, name) if name else None
        work = tmp_path / ("work" if shared_work else f"work{index}")
        out = tmp_path / f"out{index}"
        stdout = open(tmp_path / f"release{index}.out", "w+")
        proc = processes.start(release_argv(out, work, folder, tmp_path / "wine"),
                               cwd=disc.REPO, env=without_signing_keys(), stdout=stdout,
                               stderr=processes.STDOUT)
        started.append((name, out, proc, processes.mark(proc.pid), stdout))
    waited = []
    for name, out, proc, mark, stdout in started:
        code = proc.wait(LIMIT_S)
        with stdout:
            stdout.seek(0)
            said = stdout.read()
        assert code == 0, said
        assert processes_of(mark) == []
        # A wait for the made prefixes, as a release copies its own, is no
        # wait for the other release.
        waited += [line for line in said.splitlines()
                   if line.startswith(("Waiting for the work folder", "Waiting for the Wine prefixes"))]
        image = iso.extract(out / disc.IMAGE_NAME, out.parent / f"{out.name}-image")
        if name:
            assert (image / "drivers" / "chipset" / "second.txt").read_text() == name
        else:
            assert not (image / "drivers").exists()
            if wine_here():
                found = sorted(p.name for p in (out / make.EVIDENCE / "runs").glob("*.json"))
                assert found, "no runs on the evidence page"
    # At most one waits, in one line each time; where both use one work
    # folder from the start, one of them does.
    assert len(waited) <= 1, waited
    if waits_for:
        assert [line.split(",")[0] for line in waited] == [f"Waiting for {waits_for}"
                                                          f" {tmp_path / 'work'}"]


def named_in(mark: str, needle: str) -> bool:
    """Whether a process of the release runs `needle`: its command line
    holds it, and it is not the signing of a file of that name."""
    for pid in processes.marked(mark):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if needle.encode() in b" ".join(argv) and not argv[0].endswith(b"osslsigncode"):
            return True
    return False


def wait_until(mark: str, needle: str, proc: processes.Process) -> None:
    deadline = time.monotonic() + LIMIT_S
    while not named_in(mark, needle):
        assert proc.poll() is None, f"the release ended before it ran {needle}"
        assert time.monotonic() < deadline, f"no {needle} within {LIMIT_S} s"
        time.sleep(0.02)


# The program the release runs when the signal comes -> the signal, and
# how many times it is sent (a second one as the first one's clean-up runs).
@pytest.mark.parametrize("when,sig,times", [
    ("Xvfb", signal.SIGINT, 1),
    ("wineboot", signal.SIGINT, 1),
    ("cmd.exe", signal.SIGTERM, 1),
    ("LauncherPreview.exe", signal.SIGINT, 1),
    ("D:\\Launcher.exe", signal.SIGTERM, 1),
    ("D:\\Launcher.exe", signal.SIGINT, 2),
    # What a killed release leaves, any release on the machine ends.
    pytest.param("wineboot", signal.SIGKILL, 1, marks=pytest.mark.leftovers),
    pytest.param("D:\\Launcher.exe", signal.SIGKILL, 1, marks=pytest.mark.leftovers),
], ids=["ctrl-c-as-Xvfb-starts", "ctrl-c-as-the-prefix-is-made", "sigterm-at-its-first-program",
        "ctrl-c-at-the-preview", "sigterm-at-the-launcher", "ctrl-c-twice-at-the-launcher",
        "killed-as-the-prefix-is-made", "killed-at-the-launcher"])
def test_a_stopped_release_leaves_no_process_of_its_own(when, sig, times, tmp_path):
    """Its Wine prefixes are its own: made anew where the signal comes as
    they are made, else copied as a release copies them. Ctrl-C and
    SIGTERM: exit code 130 and nothing of the release left, also a moment
    later. SIGKILL: the next release ends what is left, and says so."""
    if not wine_here():
        pytest.skip("no Wine or Xvfb here")
    if when == "cmd.exe" and wp.wine32_problem():
        pytest.skip(f"32-bit Windows programs can't run here: {wp.wine32_problem()}")
    copies = when not in ("Xvfb", "wineboot")
    if copies:
        copies_made(tmp_path / "wine")
    argv = release_argv(tmp_path / "out", tmp_path / "work", None, tmp_path / "wine",
                        copies=copies)
    with open(tmp_path / "stderr", "w+") as stderr:
        with ctrl_c_as_in_a_terminal():
            tool = processes.start(argv, cwd=disc.REPO, env=without_signing_keys(),
                                   stdout=processes.DEVNULL, stderr=stderr)
        mark = processes.mark(tool.pid)
        wait_until(mark, when, tool)
        for _ in range(times):
            os.kill(tool.pid, sig)
            time.sleep(0.2)
        code = tool.wait(LIMIT_S)
        stderr.seek(0)
        said = stderr.read()
    if sig == signal.SIGKILL:
        assert processes_of(mark), "nothing left to clear: the row shows nothing"
        after = processes.run(release_argv(tmp_path / "next", tmp_path / "work2", None,
                                          tmp_path / "wine", runs=False),
                             cwd=disc.REPO, env=without_signing_keys(), timeout=LIMIT_S,
                             check=False)
        assert after.returncode == 0, after.output
        assert after.stdout.startswith("Ended what a killed run left running: "), after.stdout
    else:
        named = "SIGTERM" if sig == signal.SIGTERM else "Ctrl-C"
        assert (code, said.strip().splitlines()[-1]) == (
            errors.INTERRUPTED, f"release: nothing new was made, {tmp_path / 'out'} is as it "
            f"was: interrupted ({named}); every command it started was ended"), said
    assert processes_of(mark) == []
    time.sleep(SETTLE_S)
    assert processes_of(mark) == []
    assert not (tmp_path / "out").exists()
