"""Benchmark, not a test: the launcher on the sample disc under Wine, N runs
per Windows, and medians of how long it takes to reach its setup program.

    bench.py [--runs N] [--windows win11,win10,win10-32bit] [--build 32|64]

It runs the disc as the demo does (tools/demo.py: same prefixes, same
poses). Measured on the clock Windows stamps process creation with:
- wine command: when the host started the launcher, so Wine's start-up of
  the launcher counts (a launcher that ends at once is gone before the
  programs it started can ask when it began);
- setup program start: the creation of Kestrin_*.exe's process, that is
  when the launcher's CreateProcess ran;
- fixed waits: the sleeps the launcher makes on purpose. For a tool probe
  they follow from how often the tool was started (1000 ms, or 3000 ms when
  it was started twice); the driver probe's, from answers of WinIo.dll that
  nobody logs, so they are taken as the span rounded down to whole seconds.
"""

from __future__ import annotations

import argparse
import statistics
import subprocess
import sys

import demo
import disc
import launcher_run as lr

ROWS = [
    ("span", "wine command -> setup program start"),
    ("waits", "  fixed waits in it"),
    ("beyond", "  beyond the fixed waits"),
    ("ended", "wine command -> launcher ended"),
]


def measure(run: lr.Run, pose: demo.Pose) -> dict[str, float] | None:
    setups = [r for r in run.starts if r["role"] == "setup"]
    if not setups or run.exit_code != 0:
        return None
    span = float(setups[0]["created"]) - run.issued_ms
    tools = sum(r["role"] == "tool" for r in run.starts)
    waits = (min(span // 1000, 4) * 1000.0 if pose.probe == "driver"
             else [0.0, 1000.0, 3000.0][min(tools, 2)])
    return {"span": span, "waits": waits, "beyond": span - waits,
            "ended": run.ended_ms - run.issued_ms}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--windows", default="win11,win10,win10-32bit",
                        help=f"comma-separated, from: {', '.join(sorted(demo.POSES))}")
    parser.add_argument("--build", type=int, choices=(32, 64), default=32)
    args = parser.parse_args()

    poses = [demo.POSES[name] for name in args.windows.split(",") if name]
    disc_folder = disc.REPO / "dist" / "disc"
    log = disc.REPO / "build" / "bench" / "events.log"
    print(f"End-to-end benchmark: the {args.build}-bit launcher from the sample disc under Wine, "
          f"{args.runs} runs per Windows; all times in ms.", flush=True)
    with lr.Stage(lr.SHARED_PREFIXES) as stage:
        for pose in poses:
            prefix = demo.prepare(stage, pose, args.build, disc_folder)
            # One unmeasured run first: a prefix's first programs fill Wine's caches.
            lr.run_launcher(prefix, "D:\\Launcher.exe", disc_folder, log, {},
                            lr.reader_for(prefix.arch))
            rows = [measure(lr.run_launcher(prefix, "D:\\Launcher.exe", disc_folder, log, {},
                                            lr.reader_for(prefix.arch)), pose)
                    for _ in range(args.runs)]
            good = [r for r in rows if r]
            print(f"\n{pose.title} ({pose.label}: "
                  f"{'driver probe' if pose.probe == 'driver' else pose.probe}, then {pose.setup}); "
                  f"{len(good)} runs" + (f", {len(rows) - len(good)} failed" if len(good) < len(rows) else ""))
            if good:
                print(f"  {'':<42}{'median':>8}{'min':>8}{'max':>8}")
                for key, title in ROWS:
                    values = [r[key] for r in good]
                    print(f"  {title:<42}{statistics.median(values):8.0f}"
                          f"{min(values):8.0f}{max(values):8.0f}")
    print("\nSizes (scripts/bench-sizes.sh):", flush=True)
    subprocess.run(["bash", str(disc.REPO / "scripts" / "bench-sizes.sh")], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
