"""Benchmark, not a test: the launcher on the sample disc under Wine, N runs
per Windows, and medians of how long it takes to reach its setup program.

    python3 -m tooling bench [--runs N] [--windows win11,win10,win10-32bit] [--build 32|64]
    python3 -m tooling bench --file-list-mib 4,64 [--drive cd] [--runs N] [--windows win11,win10-32bit]

It runs the disc as the demo does (same prefixes, same poses). Measured on the clock Windows stamps process creation with:
- wine command: when the host started the launcher, so Wine's start-up of
  the launcher counts (a launcher that ends at once is gone before the
  programs it started can ask when it began);
- setup program start: the creation of Kestrin_*.exe's process, that is
  when the launcher's CreateProcess ran;
- fixed waits: the sleeps the launcher makes on purpose. For a tool probe
  they follow from how often the tool was started (1000 ms, or 3000 ms when
  it was started twice); for the driver probe, from what our real WinIo.dll
  answered: the disc runs with a tracing WinIo.dll (tests/doubles/components/WinIoTrace)
  that passes each call on to the real one and logs the call, its answer and
  when it came, and each failed attempt costs the probe its wait (1000 ms
  after a first, 2000 ms after a second). The calls of the last run are
  printed, with the gap before each.

With --file-list-mib N[,N] both setup programs are padded to N MiB and each
Windows runs the disc twice over, with and without the launcher's file list
written into Launcher.exe (tooling/disc/file_list.py), beside how long this
machine's own `sha256sum` takes for the same file: the file list's cost is the
difference of the two spans. Also shown: whether the probe had MBModel at
its first read (the tool started once, or the driver answered at once) and
how long the tool took from its start to recording it.

With --drive cd each disc is served through a model of a 24x CD drive
(tooling/drive/: FUSE, every read held to the drive's rate, seeks and spin-up, no
page cache) as Wine's CD drive D:, each run starting with the drive stopped;
shown beside each run is what it read from the drive, and beside the file
list's cost the bytes it read more at the drive's rate.
"""

from __future__ import annotations

import argparse
import contextlib
import statistics
import time
from pathlib import Path

from tooling import processes
from tooling import drive
from tooling import errors
from tooling.disc import file_list, layout
from tooling.plans.matrix import WAIT_AFTER_ATTEMPT_MS
from tooling.reports import account
from tooling.wine import harness
from tooling.wine.events import Run, winio_call_failed
from tooling.wine.poses import POSES, Pose

ROWS = [
    ("span", "wine command -> setup program start"),
    ("waits", "  fixed waits in it"),
    ("beyond", "  beyond the fixed waits"),
    ("ended", "wine command -> launcher ended"),
]


def driver_waits(run: Run) -> float:
    """The driver probe's waits, from the calls the tracing WinIo.dll logged:
    each failed attempt at InitializeWinIo (low word 0) or GetSMBiosInfo (low
    word not 1) is followed by 1000 ms after the first, 2000 ms after the
    second."""
    waits = 0.0
    attempts = {"InitializeWinIo": 0, "GetSMBiosInfo": 0}
    for call in run.records("call"):
        function = call["fn"]
        if function not in attempts:
            continue
        attempts[function] += 1
        if winio_call_failed(function, call["ret"]):
            waits += WAIT_AFTER_ATTEMPT_MS[attempts[function]]
    return waits


def call_trace(run: Run) -> list[str]:
    """Each WinIo.dll call: when it started (ms after the host's command), the
    gap since the call before, and the real library's answer."""
    lines, last = [], None
    for call in run.records("call"):
        started = float(call["started"])
        gap = f" (+{started - last:.0f})" if last is not None else ""
        lines.append(f"{started - run.issued_ms:8.0f} ms{gap:>9}  {call['fn']} -> {call['ret']}")
        last = started
    return lines


def measure(run: Run, pose: Pose) -> dict[str, float] | None:
    setups = [r for r in run.starts if r["role"] == "setup"]
    if not setups or run.exit_code != 0:
        return None
    span = float(setups[0]["created"]) - run.issued_ms
    tools = sum(r["role"] == "tool" for r in run.starts)
    waits = (driver_waits(run) if account.plan_of(pose).tool is None
             else sum(WAIT_AFTER_ATTEMPT_MS[attempt] for attempt in range(1, min(tools, 2) + 1)))
    return {"span": span, "waits": waits, "beyond": span - waits,
            "ended": run.ended_ms - run.issued_ms}


def traced_disc(bits: int, name: str = "") -> Path:
    """The sample disc of `bits`, with the tracing WinIo.dll in front of our
    real one."""
    build = f"win{bits}"
    files = layout.disc_files_64() if bits == 64 else layout.disc_files(build)
    files["WinIo.dll"] = layout.build_dir(build) / "e2e" / "doubles" / "WinIoTrace.dll"
    files["WinIoTraced.dll"] = layout.dist_dir(build) / "WinIo.dll"
    return layout.lay_out(layout.REPO / "build" / "bench" / f"disc{bits}{name}", files)


SETUP_PROGRAMS = ("Kestrin_64.exe", "Kestrin_32.exe")


def padded_disc(bits: int, mib: int, listed: bool) -> Path:
    """The traced disc with both setup programs padded to `mib` MiB (a PE
    file runs with bytes after its sections), its launcher with or without
    its file list."""
    folder = traced_disc(bits, f"-{mib}mib-{'listed' if listed else 'plain'}")
    for name in SETUP_PROGRAMS:
        with (folder / name).open("ab") as program:
            program.write(bytes(mib * 2**20 - program.tell()))
    if listed:
        launcher = folder / "Launcher.exe"
        launcher.write_bytes(file_list.written(launcher.read_bytes(), file_list.entries_of(folder)))
    return folder


def sha256sum_ms(path: Path) -> float:
    started = time.monotonic()
    processes.run(["sha256sum", str(path)], timeout=600)
    return (time.monotonic() - started) * 1000


def spread(values: list[float]) -> str:
    return (f"{statistics.median(values):8.0f}{min(values):8.0f}{max(values):8.0f}"
            if values else f"{'-':>8}" * 3)


def probe_in_time(run: Run, pose: Pose) -> bool:
    """Whether the probe had the model at its first read: the tool started
    once, or the driver answered its first calls."""
    if account.plan_of(pose).tool is None:
        return driver_waits(run) == 0
    return sum(r["role"] == "tool" for r in run.starts) == 1


def tool_recorded_ms(run: Run) -> float | None:
    """From the tool's process creation to its MBModel written: its image
    read from the disc included."""
    tools = [r for r in run.starts if r["role"] == "tool"]
    models = run.records("model")
    return float(models[0]["t"]) - float(tools[0]["created"]) if tools and models else None


def file_list_cost_row(run: Run, pose: Pose,
                       reads: list[drive.Read] | None) -> dict[str, float] | None:
    """One run's figures for the file list's benchmark; None for a run that
    started no setup program."""
    setups = [r for r in run.starts if r["role"] == "setup"]
    if not setups or run.exit_code != 0:
        return None
    setup = float(setups[0]["created"])
    row = {"issued": setup - run.issued_ms, "in_time": float(probe_in_time(run, pose))}
    # Known only from a program started while the launcher still ran: the
    # driver probe starts the setup program alone, as the launcher ends.
    if run.launcher_created_ms is not None:
        row["span"] = setup - run.launcher_created_ms
    if (tool_ms := tool_recorded_ms(run)) is not None:
        row["tool"] = tool_ms
    if reads is not None:
        row["read_mib"] = sum(r.size for r in reads) / 2**20
        row["seeks"] = sum(r.seek for r in reads)
        row["spin_ups"] = sum(r.spin_up for r in reads)
    return row


FILE_LIST_COST_ROWS = [
    ("span", "launcher start -> setup start"),
    ("issued", "wine command -> setup start"),
    ("tool", "tool start -> MBModel recorded"),
    ("read_mib", "MiB read from the drive"),
    ("seeks", "seeks"),
    ("spin_ups", "spin-ups"),
]


def print_file_list_cost_rows(title: str, rows: list[dict[str, float]], runs: int) -> None:
    print(f"  {title}" + (f" ({runs - len(rows)} of {runs} failed)" if len(rows) < runs else ""))
    for key, label in FILE_LIST_COST_ROWS:
        values = [r[key] for r in rows if key in r]
        if values:
            figures = (f"{statistics.median(values):8.1f}{min(values):8.1f}{max(values):8.1f}"
                       if key == "read_mib" else spread(values))
            print(f"    {label:<40}{figures}"
                  + (f"  ({len(values)} of {len(rows)} runs)" if len(values) < len(rows) else ""))
    print(f"    {'MBModel there at the first read':<40}"
          f"{sum(r['in_time'] for r in rows):8.0f} of {len(rows)}")


def file_list_cost_runs(stage: harness.Stage, pose: Pose, bits: int, folder: Path,
              mount: drive.Mount | None, runs: int) -> list[dict[str, float]]:
    """`runs` measured runs of the disc at `folder` (the drive's mount point,
    when there is one), after one that fills Wine's caches. On the drive
    each run starts with the drive stopped, as after a pause."""
    log = layout.REPO / "build" / "bench" / "events.log"
    prefix = stage.posed(pose, bits, folder)
    reader = harness.reader_for(prefix.arch)
    rows = []
    for index in range(runs + 1):
        if mount:
            mount.spin_down()
            mount.reads()
        run = harness.run_launcher(prefix, "D:\\Launcher.exe", folder, log, {}, reader)
        for why in run.reruns:
            print(f"    run again: {why}", flush=True)
        row = file_list_cost_row(run, pose, mount.reads() if mount else None)
        if not row:
            print(f"    a run started no setup program: exit code {run.exit_code}, "
                  f"{' '.join(run.tokens())}, boxes {run.box_texts}; Wine: "
                  f"{' | '.join(run.wine_errors.strip().splitlines()[-3:])}", flush=True)
        elif index:
            rows.append(row)
    return rows


def file_list_bench(args, poses: list[Pose]) -> int:
    figures = drive.DRIVES[args.drive] if args.drive else None
    where = f"from a model of a {figures.name} drive" if figures else "from the page cache"
    print(f"The file list's cost: the {args.build}-bit launcher under Wine, {where}, setup "
          f"programs of {' and '.join(f'{mib} MiB' for mib in args.file_list_mib)}, {args.runs} "
          "runs each; times in ms.", flush=True)
    discs = {(mib, listed): padded_disc(args.build, mib, listed)
             for mib in args.file_list_mib for listed in (False, True)}
    with contextlib.ExitStack() as mounts:
        # Mounted outside the Stage: Wine's server is gone before they are unmounted.
        served = {key: mounts.enter_context(drive.served(folder, figures))
                  for key, folder in discs.items()} if figures else {}
        with harness.Stage() as stage:
            for pose in poses:
                plan = account.plan_of(pose)
                for mib in args.file_list_mib:
                    print(f"\n{pose.title} ({'driver probe' if plan.tool is None else plan.tool}, "
                          f"then {plan.setup}), setup programs of {mib} MiB")
                    print(f"  {'':<42}{'median':>8}{'min':>8}{'max':>8}")
                    medians = {}
                    for listed in (False, True):
                        mount = served.get((mib, listed))
                        rows = file_list_cost_runs(stage, pose, args.build,
                                         mount.path if mount else discs[mib, listed], mount,
                                         args.runs)
                        print_file_list_cost_rows(
                            "with the file list" if listed else "without a file list", rows,
                            args.runs)
                        medians[listed] = {key: statistics.median(r[key] for r in rows)
                                           for key in ("issued", "read_mib")
                                           if rows and key in rows[0]}
                    print_cost(medians, figures, discs[mib, True] / plan.setup, args.runs)
    return 0


def print_cost(medians: dict[bool, dict[str, float]], figures: drive.Figures | None,
               setup: Path, runs: int) -> None:
    """What the file list added at the medians; on the drive, beside the bytes it
    read more at the drive's rate, else beside sha256sum of the setup program."""
    if "issued" in medians[False] and "issued" in medians[True]:
        print(f"  {'the file list added (medians, from the command)':<42}"
              f"{medians[True]['issued'] - medians[False]['issued']:8.0f}")
    if figures and "read_mib" in medians[False] and "read_mib" in medians[True]:
        extra = medians[True]["read_mib"] - medians[False]["read_mib"]
        print(f"  {'bytes it read more, at the drive rate':<42}"
              f"{extra * 2**20 / figures.rate * 1000:8.0f}  ({extra:.1f} MiB)", flush=True)
    elif not figures:
        print(f"  {'sha256sum ' + setup.name:<42}"
              f"{spread([sha256sum_ms(setup) for _ in range(runs)])}", flush=True)


def mib_list(text: str) -> list[int]:
    sizes = [int(part) for part in text.split(",") if part]
    if not sizes or min(sizes) < 1:
        raise argparse.ArgumentTypeError("sizes in MiB, such as 4,64")
    return sizes


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling bench",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--windows", default="win11,win10,win10-32bit",
                        help=f"comma-separated, from: {', '.join(sorted(POSES))}")
    parser.add_argument("--build", type=int, choices=(32, 64), default=32)
    parser.add_argument("--file-list-mib", type=mib_list, default=[], metavar="MIB[,MIB]",
                        help="instead: the file list's cost, with setup programs of these many "
                             "MiB")
    parser.add_argument("--drive", choices=sorted(drive.DRIVES),
                        help="with --file-list-mib: the disc served by this drive model (FUSE)")
    args = parser.parse_args()
    if args.drive and not args.file_list_mib:
        parser.error("--drive goes with --file-list-mib")

    poses = [POSES[name] for name in args.windows.split(",") if name]
    if args.file_list_mib:
        return file_list_bench(args, poses)
    disc_folder = traced_disc(args.build)
    log = layout.REPO / "build" / "bench" / "events.log"
    print(f"End-to-end benchmark: the {args.build}-bit launcher from the sample disc under Wine "
          f"(WinIo.dll calls traced), {args.runs} runs per Windows; all times in ms.", flush=True)
    with harness.Stage() as stage:
        for pose in poses:
            prefix = stage.posed(pose, args.build, disc_folder)
            reader = harness.reader_for(prefix.arch)
            # One unmeasured run first: a prefix's first programs fill Wine's caches.
            harness.run_launcher(prefix, "D:\\Launcher.exe", disc_folder, log, {}, reader)
            runs = [harness.run_launcher(prefix, "D:\\Launcher.exe", disc_folder, log, {}, reader)
                    for _ in range(args.runs)]
            rows = [measure(run, pose) for run in runs]
            good = [r for r in rows if r]
            plan = account.plan_of(pose)
            print(f"\n{pose.title} ({pose.label}: "
                  f"{'driver probe' if plan.tool is None else plan.tool}, then {plan.setup}); "
                  f"{len(good)} runs" + (f", {len(rows) - len(good)} failed" if len(good) < len(rows) else ""))
            if good:
                print(f"  {'':<42}{'median':>8}{'min':>8}{'max':>8}")
                for key, title in ROWS:
                    values = [r[key] for r in good]
                    print(f"  {title:<42}{statistics.median(values):8.0f}"
                          f"{min(values):8.0f}{max(values):8.0f}")
            if runs:
                print("  WinIo.dll calls of the last run (after the wine command; gap; answer):")
                for line in call_trace(runs[-1]):
                    print(f"    {line}")
    print("\nSizes (scripts/bench-sizes.sh):", flush=True)
    print(processes.run(["bash", str(layout.REPO / "scripts" / "bench-sizes.sh")], timeout=600,
                        check=False).output, end="")
    return 0

