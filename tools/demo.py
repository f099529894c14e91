"""Shows the launcher doing its job: the sample disc from a CD drive letter
under Wine, LauncherPreview.exe's one line on what it will do, and an
account of what happened.

    python3 -m tools.demo [win11|win10|server2025|win10-32bit|win7] [--build 32|64]
                          [--tool-delay MS] [--tool-skip]

By default it runs the disc that ships (dist/disc: the 32-bit launcher and
components) as drive D:, a CD-ROM drive, started as D:\\Launcher.exe. The
first argument picks the Windows that Wine poses as (default win11); the
32-bit pose runs in a 32-bit-only prefix. --build 64 runs the 64-bit build
on a disc of 64-bit programs instead; so does a machine that can't run
32-bit Windows programs at all, saying why. Exits 1 when the launcher did
not do what it should for that Windows.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

import commands
import failures
from disc import layout
from reports import account, run_page
from wine import harness
from wine import prefix as wp
from wine.events import Run
from wine.poses import POSES, Pose

# Wine's own last words, shown when the launcher started nothing.
WINE_LINES = 8


def print_account(run: Run, pose: Pose, bits: int, disc_folder: Path, model: str | None,
                  instead: str | None = None) -> bool:
    start, start_text = account.origin(run)
    w = pose.windows
    print()
    print(f"Launcher.exe, {bits}-bit build{' (the one that ships)' if bits == 32 else ''}, "
          f"as D:\\Launcher.exe from a CD drive, posing as {pose.title}")
    if instead:
        print("  NOT the build that ships, which can't run here")
    print(f"  Wine version {w.wine_version}; ProductName \"{w.product_name}\", CurrentBuildNumber "
          f"{w.build_number}, ProductType {w.product_type}; SysWOW64 "
          f"{'present' if pose.syswow64 else 'absent'}")
    print(f"  Drive D: is {disc_folder.relative_to(layout.REPO) if disc_folder.is_relative_to(layout.REPO) else disc_folder}")
    print()
    print(f"What happened (ms after time zero: {start_text}):")
    for t, text in account.timeline(run):
        print(f"  {t - start:8.0f} ms  {text}")
    print()
    tools = [r for r in run.starts if r["role"] == "tool"]
    setups = [r for r in run.starts if r["role"] == "setup"]
    print("Result:")
    if setups:
        print(f"  Setup program : {setups[0]['name']}, {account.SHOW_MODES.get(setups[0]['show'], '?')}, "
              f"{float(setups[0]['created']) - start:.0f} ms after time zero")
    else:
        print("  Setup program : none started")
    if not run.starts:
        print(f"  Launcher.exe  : started no program; exit code "
              f"{run.exit_code if run.exit_code is not None else 'none (killed)'}")
        lines = [line for line in run.wine_errors.splitlines() if line.strip()][-WINE_LINES:]
        print("  Wine said     : " + ("\n                  ".join(lines) if lines else "nothing"))
    if tools:
        reads = ("the model was there at the first read" if len(tools) == 1 else
                 "the first read found no model, the second did" if model else
                 "neither read found a model; the setup program started all the same")
        print(f"  Tool starts   : {len(tools)} ({reads})")
    elif account.plan_of(pose).tool is None:
        print("  Driver probe  : WinIo.dll's InitializeWinIo, GetSMBiosInfo, ShutdownWinIo")
    print(f"  Board model   : {'(none recorded)' if model is None else repr(model)} "
          f"in the {bits}-bit registry view, where this launcher reads it")
    print(f"  Exit code     : {run.exit_code if run.exit_code is not None else 'none (killed)'}")
    for text in run.box_texts:
        print(f"  Message box   : \"{harness.BOX_CAPTION}\" said: {text} (dismissed)")
    print()
    print(f"  Expected for {pose.label}: {account.expected(pose)} in a normal window.")
    found = account.problems(run, pose)
    print("  Seen: as expected." if not found else "  Seen: NOT as expected: " + "; ".join(found) + ".")
    return not found


def print_prediction(prefix: wp.Prefix, bits: int, env: dict) -> None:
    """LauncherPreview.exe's one line on what the launcher is about to do,
    and how else the run may go while it runs."""
    try:
        predicted = harness.preview(prefix, bits, env=env)
    except (RuntimeError, commands.CommandFailed) as error:
        print(f"LauncherPreview.exe predicts: no prediction: {error}", flush=True)
        return
    print(f"LauncherPreview.exe predicts: {predicted['summary']}", flush=True)
    for branch in predicted["branches"][1:]:
        starts = ", then ".join(f"{step['program']} {step['mode']} at {step['ms']} ms"
                                for step in branch["steps"] if step["step"] == "start")
        print(f"  or, if {branch['title']}: {starts}; exit code {branch['exit_code']}",
              flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tools.demo",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("windows", nargs="?", default="win11", choices=sorted(POSES))
    parser.add_argument("--build", type=int, choices=(32, 64), default=32)
    parser.add_argument("--tool-delay", type=int, metavar="MS", default=0,
                        help="the tool waits this long before recording MBModel "
                             "(over 1000 shows the launcher's second try)")
    parser.add_argument("--tool-skip", action="store_true",
                        help="the tool records no MBModel (the setup program starts all the same)")
    args = parser.parse_args()

    pose = POSES[args.windows]
    work = layout.REPO / "build" / "demo"
    instead = wp.wine32_problem() if args.build == 32 else None
    if instead:
        print(f"32-bit Windows programs can't run on this machine: {instead}. "
              "Showing the 64-bit build instead.", flush=True)
        args.build = 64
    if args.build == 32:
        disc_folder = layout.REPO / "dist" / "disc"
    else:
        disc_folder = layout.lay_out(work / "disc64", layout.disc_files_64())
    env = {}
    if args.tool_delay:
        env["STANDIN_DELAY_MS"] = str(args.tool_delay)
    if args.tool_skip:
        env["STANDIN_MBMODEL"] = "none"

    print("Preparing Wine (the first time takes a minute)...", flush=True)
    with harness.Stage() as stage:
        prefix = stage.posed(pose, args.build, disc_folder)
        print_prediction(prefix, args.build, env)
        print(f"Running D:\\Launcher.exe as {pose.title}...", flush=True)
        run = harness.run_launcher(prefix, "D:\\Launcher.exe", disc_folder, work / "events.log",
                                   env, harness.reader_for(prefix.arch))
        model = harness.read_model(prefix, args.build)
    as_expected = print_account(run, pose, args.build, disc_folder, model, instead)
    title = (f"Launcher.exe, 64-bit build instead of the 32-bit one that ships ({instead}), "
             f"posing as {pose.title}" if instead else None)
    report = run_page.write_report(run, pose, args.build, work / "report.html", title)
    print(f"\nThe run as a timeline: {report.relative_to(layout.REPO)}")
    print("wineserver stopped; Xvfb ended.")
    return 0 if as_expected else 1


if __name__ == "__main__":
    sys.exit(failures.main("demo", main))
