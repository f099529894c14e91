"""The demo's run report and the release's evidence page, opened in headless
Chromium: they render, and their timelines' bars and marks stand where the
run's numbers put them. Runs come from small event logs written here in the
stand-ins' format (stand-ins/EventLog.h), so no Wine is needed; screenshots
are kept in build/pages/.

    /usr/bin/python3 -m pytest tools/test_pages.py -q
"""

from __future__ import annotations

import re
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

import pytest

import chromium_page
import demo
import disc
import evidence
import launcher_run as lr
import run_report

SHOTS = disc.REPO / "build" / "pages"
# A moment on the log's clock (ms since 1601); the fixtures count from it.
T0 = 13441662898000.0
LAUNCHER_PID = 244
MODEL = "sz:VORTANEX Kestrin K7 (sample)"

pytestmark = pytest.mark.skipif(not chromium_page.available(), reason="chromium not installed")


@dataclass
class Log:
    """An event log as the stand-ins and test doubles write it, with times in
    ms after the launcher's creation."""
    lines: list[str] = field(default_factory=list)
    pid: int = 400

    def add(self, t: float, pid: int, **fields: str) -> None:
        self.lines.append("\t".join([f"t={T0 + t:.3f}", f"pid={pid}"]
                                    + [f"{k}={v}" for k, v in fields.items()]))

    def call(self, t: float, library: str, function: str, ret: int = 1) -> None:
        self.add(t, LAUNCHER_PID, src=library, ev="call", fn=function, ret=str(ret),
                 path=f"D:\\{library}.dll")

    def start(self, t: float, name: str, show: int, model_after: float | None = None) -> None:
        self.pid += 4
        role = "setup" if name.startswith("Kestrin") else "tool"
        folder = "D:\\res\\" if role == "tool" else "D:\\"
        self.add(t + 0.3, self.pid, src="program", ev="start", name=name, role=role,
                 path=folder + name, show=str(show), cwd="D:\\", created=f"{T0 + t:.3f}",
                 bits="32", cmdline=f'"{folder}{name}"', parent_pid=str(LAUNCHER_PID),
                 parent_created=f"{T0:.3f}")
        if model_after is not None:
            self.add(t + model_after, self.pid, src="program", ev="model", name=name,
                     mbmodel="ok", value=MODEL, view="both")
        self.add(t + (model_after or 0) + 1, self.pid, src="program", ev="end", name=name,
                 mbmodel="ok" if model_after is not None else "-")

    def run(self, ended: float, exit_code: int = 0,
            boxes: list[tuple[float, str]] = ()) -> lr.Run:
        text = "\n".join(self.lines) + "\n"
        events = lr.parse_log(text) + [lr.Event(T0 + t, "box") for t, _ in boxes]
        events.sort(key=lambda e: e.time)
        return lr.Run(exit_code, T0 - 700, T0 + ended, events, [b for _, b in boxes], text)


def gate_and_edition(log: Log) -> None:
    log.call(40, "WinIo", "IsAccessToNTServiceAllowed")
    for i, function in enumerate(["GetPlatformId", "GetMajorVersion", "GetMinorVersion"]):
        log.call(45 + i, "Ostrel", function, [2, 10, 0][i])


def model_at_first_read() -> lr.Run:
    log = Log()
    gate_and_edition(log)
    log.start(60, "Drassil.exe", 2, model_after=150)
    log.start(1075, "Kestrin_64.exe", 1)
    return log.run(ended=1200)


def model_never() -> lr.Run:
    log = Log()
    gate_and_edition(log)
    log.start(60, "Drassil.exe", 2)
    log.start(1070, "Drassil.exe", 2)
    log.start(3080, "Kestrin_64.exe", 1)
    return log.run(ended=3150)


def driver_probe_retries() -> lr.Run:
    log = Log()
    gate_and_edition(log)
    log.call(50, "WinIo", "InitializeWinIo", 0)
    log.call(1055, "WinIo", "InitializeWinIo", 1)
    log.call(1056, "WinIo", "GetSMBiosInfo", 2)       # only exactly 1 counts
    log.call(2060, "WinIo", "GetSMBiosInfo", 0x10001)  # low word 1
    log.call(2061, "WinIo", "ShutdownWinIo", 1)
    log.start(2070, "Kestrin_32.exe", 1)
    return log.run(ended=2100)


def real_libraries() -> lr.Run:
    """Our real WinIo.dll and Ostrel.dll log nothing; a 32-bit launcher under
    emulation takes its time to get going."""
    log = Log()
    log.start(2100, "Drassil.exe", 2, model_after=300)
    log.start(3120, "Kestrin_64.exe", 1)
    return log.run(ended=3300)


def resumed_then_fatal() -> lr.Run:
    """The model is there at the first read both times; the setup program
    can't be started, so the plan runs again from its probe, then the box."""
    log = Log()
    gate_and_edition(log)
    log.start(60, "Quorvel.exe", 2, model_after=200)
    log.start(1070, "Quorvel.exe", 2, model_after=200)
    box = "Kestrin_64.exe could not be started. Windows error 2: The system cannot find the file."
    return log.run(ended=2600, exit_code=1, boxes=[(2090, box)])


POSE = demo.POSES["win11"]


@dataclass(frozen=True)
class Case:
    name: str
    make: object
    pose: demo.Pose
    # What the picture must show, in ms after the launcher's creation.
    marks: list[tuple[str, float]]       # (kind, ms) in time order
    waits: list[tuple[float, int, float | None]]  # (start, fixed wait, span to the next event)
    note: bool = False                    # the "real libraries log nothing" note


CASES = [
    Case("model-at-first-read", model_at_first_read, POSE,
         [("gate", 40), ("edition", 45), ("probe", 60), ("model", 210), ("read", 1060),
          ("setup", 1075), ("exit", 1200)],
         [(60, 1000, 1015)]),
    Case("model-never", model_never, POSE,
         [("gate", 40), ("edition", 45), ("probe", 60), ("read", 1060), ("restart", 1070),
          ("read", 3070), ("setup", 3080), ("exit", 3150)],
         [(60, 1000, 1010), (1070, 2000, 2010)]),
    Case("driver-probe-retries", driver_probe_retries, demo.POSES["win10-32bit"],
         [("gate", 40), ("edition", 45), ("probe", 50), ("call", 1055), ("call", 1056),
          ("call", 2060), ("call", 2061), ("setup", 2070), ("exit", 2100)],
         [(50, 1000, 1005), (1056, 1000, 1004)]),
    Case("real-libraries", real_libraries, POSE,
         [("probe", 2100), ("model", 2400), ("read", 3100), ("setup", 3120), ("exit", 3300)],
         [(2100, 1000, 1020)], note=True),
    Case("resumed-then-fatal", resumed_then_fatal, demo.POSES["win10"],
         [("gate", 40), ("edition", 45), ("probe", 60), ("model", 260), ("read", 1060),
          ("probe", 1070), ("model", 1270), ("read", 2070), ("box", 2090), ("exit", 2600)],
         [(60, 1000, 1010), (1070, 1000, 1020)]),
]


def check_drawn(timeline: dict) -> None:
    """Every mark and bar stands where its number puts it on the axis."""
    def at(ms: float) -> float:
        return timeline["plotLeft"] + (ms - timeline["axisStartMs"]) * timeline["pxPerMs"]

    assert timeline["width"] > 0 and timeline["height"] > 0
    for mark in timeline["marks"]:
        assert mark["x"] == pytest.approx(at(mark["ms"]), abs=0.6), mark
        assert mark["height"] > 0, mark
    for wait in timeline["waits"]:
        assert wait["x"] == pytest.approx(at(wait["startMs"]), abs=0.6), wait
        assert wait["width"] == pytest.approx(wait["waitMs"] * timeline["pxPerMs"], abs=0.6)
        assert wait["height"] > 0
        if wait["spanMs"] is not None:
            assert wait["spanWidth"] == pytest.approx(wait["spanMs"] * timeline["pxPerMs"],
                                                      abs=0.6)


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_run_report(case: Case, tmp_path: Path):
    run = case.make()
    page = run_report.write_report(run, case.pose, 32, tmp_path / "report.html")
    dom, timelines = chromium_page.measure(page)
    assert len(timelines) == 1
    timeline = timelines[0]

    marks = sorted(timeline["marks"], key=lambda m: m["ms"])
    assert [(m["kind"], round(m["ms"])) for m in marks] == case.marks
    assert all(m["placed"] == (m["kind"] == "read") for m in marks)
    waits = [(round(w["startMs"]), w["waitMs"], None if w["spanMs"] is None else round(w["spanMs"]))
             for w in timeline["waits"]]
    assert waits == case.waits
    check_drawn(timeline)

    assert ("log nothing" in dom) == case.note
    for text in run.box_texts:
        assert text in dom
    if case.name == "model-never":
        chromium_page.screenshot(page, SHOTS / "run-report-fixture.png", height=900)


def test_run_report_of_the_recorded_real_run(tmp_path: Path):
    """A log recorded from scripts/demo.sh's run (the disc that ships, our real
    libraries, posing as Windows 11, 32-bit build under WOW64)."""
    run = run_report.load_run(Path(__file__).parent / "fixtures" / "demo-win11-32.json")
    page = run_report.write_report(run, POSE, 32, tmp_path / "report.html")
    dom, (timeline,) = chromium_page.measure(page)
    check_drawn(timeline)
    starts = {r["name"]: float(r["created"]) - run.launcher_created_ms for r in run.starts}
    marks = {m["kind"]: m["ms"] for m in timeline["marks"]}
    assert marks["probe"] == pytest.approx(starts["Drassil.exe"], abs=0.01)
    assert marks["read"] == pytest.approx(starts["Drassil.exe"] + 1000, abs=0.01)
    assert marks["setup"] == pytest.approx(starts["Kestrin_64.exe"], abs=0.01)
    assert "log nothing" in dom


# The release tests' image (scripts/test-release.sh makes it).
IMAGE = disc.REPO / "build" / "release-test" / "drivers-and-utilities.iso"


def plan_rows() -> list[dict]:
    program = evidence.disc_check.PLAN_MATRIX
    if not program.is_file():
        pytest.fail(f"{program} is missing: run cmake --workflow --preset host")
    return evidence.plan_matrix()


def check_matrix(dom: str, rows: list[dict]) -> None:
    """The page's plan matrix holds every row of plan_matrix --json, numbers included."""
    shown = re.findall(r'<tr data-label="([^"]+)" data-bits="(\d+)" data-best-ms="(\d+)" '
                       r'data-worst-ms="(\d+)">', dom)
    assert shown == [(r["label"], str(r["bits"]), str(r["best_ms"]), str(r["worst_ms"]))
                     for r in rows]
    assert len(shown) == 42


def test_evidence_page(tmp_path: Path):
    """The page from made-up image facts and the fixture runs: the matrix, and
    one timeline per run whose bars are the run's."""
    rows = plan_rows()
    files = [evidence.FileInfo("Launcher.exe", 51200, "ab" * 32,
                               evidence.Signer("CN = Drivers & Utilities test signer",
                                               "CN = VORTANEX test code-signing CA")),
             evidence.FileInfo("autorun.inf", 64, "cd" * 32),
             evidence.FileInfo("res/Drassil.exe", 40960, "ef" * 32, None, "no signature")]
    by_name = {c.name: c for c in CASES}
    runs = [("win11", 32, "model-at-first-read"), ("win11", 64, "model-never"),
            ("win10-32bit", 32, "driver-probe-retries"), ("win10", 64, "resumed-then-fatal")]
    pose_runs = [evidence.PoseRun(name, demo.POSES[name], bits, by_name[case].make())
                 for name, bits, case in runs]
    pose_runs.append(evidence.PoseRun("win7", demo.POSES["win7"], 32, None, "no run: timed out"))
    page = evidence.write_page(evidence.Evidence("drivers-and-utilities.iso", 1234567, "0f" * 32,
                                                 "DRIVERS_UTILS", files, rows, pose_runs),
                               tmp_path)
    dom, timelines = chromium_page.measure(page)

    check_matrix(dom, rows)
    assert 'id="image-digest" class="digest">' + "0f" * 32 in dom
    assert "CN = Drivers &amp; Utilities test signer" in dom
    assert "no run: timed out" in dom
    assert len(timelines) == len(runs)
    for timeline, (_, _, case) in zip(timelines, runs):
        check_drawn(timeline)
        assert [(round(w["startMs"]), w["waitMs"]) for w in timeline["waits"]] == [
            (start, wait) for start, wait, _ in by_name[case].waits]
    chromium_page.screenshot(page, SHOTS / "evidence-fixture-runs.png", start_at="runs")


def test_evidence_of_the_release_image(tmp_path: Path):
    """tools/evidence.py on the release tests' image, without the runs: the
    digest, every file's size and signer, and the matrix."""
    if not IMAGE.is_file():
        pytest.fail(f"{IMAGE} is missing: run scripts/test-release.sh")
    result = subprocess.run(["/usr/bin/python3", "-B", str(Path(__file__).parent / "evidence.py"),
                             "--image", str(IMAGE), "--out", str(tmp_path), "--no-runs"],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    page = tmp_path / "evidence.html"
    dom = chromium_page.dump_dom(page)

    assert f'id="image-digest" class="digest">{evidence.disc_image.sha256(IMAGE)}' in dom
    assert f'id="image-size">{IMAGE.stat().st_size}<' in dom
    extracted = disc_image_files(tmp_path / "extracted")
    shown = dict(re.findall(r'<tr data-name="([^"]+)" data-size="(\d+)">', dom))
    assert shown == {name: str(size) for name, size in extracted.items()}
    # Test-signed: every program and library by the release's test signer.
    signers = re.search(r'<table id="signers">(.*?)</table>', dom, re.S).group(1)
    assert signers.count("<tr>") == 2, signers  # the header and one signer
    assert "VORTANEX test code-signing CA" in signers
    check_matrix(dom, plan_rows())
    chromium_page.screenshot(page, SHOTS / "evidence-release-image.png")


def disc_image_files(dest: Path) -> dict[str, int]:
    root = evidence.disc_image.extract(IMAGE, dest)
    return {p.relative_to(root).as_posix(): p.stat().st_size
            for p in sorted(root.rglob("*")) if p.is_file()}
