"""Benchmark (not a test): the launcher on the sample disc under Wine, N runs
per Windows, medians of how long the launcher takes to reach its setup
program, and the sizes of the built files.

    bench_e2e.py [--runs N] [--windows win11,win10,win10-32bit]

What is measured, all on one clock (see disc_run.py):
- first component call: WinIo.dll loaded into Launcher.exe, as Wine's load
  trace stamps it (1 ms resolution). The launcher loads WinIo.dll at its
  first call, the privilege gate; the real WinIo.dll logs nothing itself.
- setup program start: the creation time of Kestrin_*.exe's process as
  Windows records it, that is when the launcher's CreateProcess ran.
- fixed waits: the sleeps the launcher is specified to make. For a tool probe
  they follow from how often the tool was started (1000 ms, or 3000 ms when
  it was started twice). The driver probe's waits depend on answers of
  WinIo.dll that nobody logs, so they are inferred: the probe's span rounded
  down to whole seconds (its own work is far below a second).
"""

from __future__ import annotations

import argparse
import statistics
import subprocess
import sys
from pathlib import Path

# Keeps the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
import disc_run as dr  # noqa: E402


def inferred_driver_waits(run: dr.RunResult, span: float) -> float:
    return float(min(int(span // 1000), 4) * 1000)


def measure(run: dr.RunResult) -> dict[str, float] | None:
    gate = run.component_loaded_ms("WinIo.dll")
    if gate is None or not run.setup_starts or run.exit_code != 0:
        return None
    setup = run.setup_starts[0].created_ms
    span = setup - gate
    waits = run.expected_waits_ms()
    if waits is None:
        waits = inferred_driver_waits(run, span)
    row = {
        "span": span,
        "waits": waits,
        "beyond": span - waits,
        "loaded_to_setup": setup - (run.launcher_loaded_ms or run.issued_ms),
        "issued_to_end": run.ended_ms - run.issued_ms,
    }
    return row


ROWS = [
    ("span", "first component call -> setup program start"),
    ("waits", "  fixed waits in it"),
    ("beyond", "  beyond the fixed waits"),
    ("loaded_to_setup", "Launcher.exe loaded -> setup program start"),
    ("issued_to_end", "wine64 command -> Launcher.exe ended (host)"),
]


def print_table(pose: dr.Pose, rows: list[dict[str, float]], failed: int) -> None:
    probe = "driver probe" if pose.probe == "driver" else pose.probe
    print(f"\n{pose.title} ({pose.label}: {probe}, then {pose.setup}); "
          f"{len(rows)} runs" + (f", {failed} failed (left out)" if failed else ""))
    if not rows:
        return
    print(f"  {'ms':<46}{'median':>8}{'min':>8}{'max':>8}")
    for key, title in ROWS:
        values = [r[key] for r in rows]
        note = " (inferred)" if key == "waits" and pose.probe == "driver" else ""
        print(f"  {title + note:<46}{statistics.median(values):8.0f}"
              f"{min(values):8.0f}{max(values):8.0f}")


def print_sizes(repo: Path) -> None:
    script = repo / "scripts" / "bench-sizes.sh"
    if script.exists():
        print("\nSizes (scripts/bench-sizes.sh):", flush=True)
        subprocess.run(["bash", str(script)], cwd=repo, check=False)
        return
    print("\nSizes of the built files (bytes):")
    for preset in ("win32", "win64"):
        folder = repo / "dist" / preset
        files = sorted(p for p in folder.rglob("*") if p.is_file()) if folder.exists() else []
        if not files:
            print(f"  dist/{preset}: not built")
            continue
        for f in files:
            print(f"  {str(f.relative_to(repo)):<32}{f.stat().st_size:>10}")
        print(f"  {'dist/' + preset + ' total':<32}{sum(f.stat().st_size for f in files):>10}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--windows", default="win11,win10,win10-32bit",
                        help=f"comma-separated, from: {', '.join(sorted(dr.POSES))}")
    parser.add_argument("--build-dir", type=Path, default=dr.REPO / "build" / "win64")
    parser.add_argument("--work-dir", type=Path, default=dr.REPO / "build" / "sample-disc-bench")
    args = parser.parse_args()

    poses = [dr.POSES[name] for name in args.windows.split(",") if name]
    build_dir = args.build_dir.resolve()
    work = args.work_dir.resolve()
    source = dr.find_disc_source(build_dir)
    disc = dr.lay_out_disc(source, work / "disc")
    reader = build_dir / "sample-disc" / "MessageBoxReader.exe"

    print(f"End-to-end benchmark: Launcher.exe on the sample disc under Wine "
          f"(Wine's start-up is not counted), {args.runs} runs per Windows.")
    print("All times in ms. First component call = WinIo.dll loaded into Launcher.exe "
          "(Wine's load trace);\nsetup program start = its process creation time "
          "(when the launcher's CreateProcess ran).", flush=True)
    with dr.Stage(work / "wine-prefix", reader if reader.exists() else None) as stage:
        # One unmeasured run first: the prefix's first programs pay for
        # Wine's caches.
        stage.set_pose(poses[0])
        stage.run(disc)
        for pose in poses:
            stage.set_pose(pose)
            rows, failed = [], 0
            for _ in range(args.runs):
                row = measure(stage.run(disc))
                if row is None:
                    failed += 1
                else:
                    rows.append(row)
            print_table(pose, rows, failed)
    print_sizes(dr.REPO)
    return 0


if __name__ == "__main__":
    sys.exit(main())
