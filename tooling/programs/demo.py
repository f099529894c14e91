"""Shows the launcher doing its job: the sample disc as a release makes it,
from a CD drive letter under Wine, LauncherPreview.exe's one line on what it
will do, and an account of what happened, the launcher's check of the
disc's files included.

    python3 -m tooling demo [win11|win10|server2025|win10-32bit|win7] [--build 32|64]
                          [--tool-delay MS] [--tool-skip] [--change FILE] [--drive cd]

It lays out the sample disc (the 32-bit launcher and components that ship,
beside the sample programs) in build/demo/disc and writes into its
Launcher.exe the file list of the files it loads and starts, as a release does
(tooling/release/make.py), unsigned: Wine checks no signature. That folder is drive
D:, a CD-ROM drive, started as D:\\Launcher.exe. Wine traces the run, so the
account shows each listed file the launcher held, how long its hash took,
whether that fell inside a probe's wait, and whether it matched. The first
argument picks the Windows that Wine poses as (default win11); the 32-bit
pose runs in a 32-bit-only prefix. --build 64 runs the 64-bit build on a
disc of 64-bit programs instead, with its own file list; so does a machine that
can't run 32-bit Windows programs at all, saying why. --change FILE changes
one byte of a listed file on a copy of the disc (build/demo/changed) and
runs that. --drive cd serves the disc as D: through the model of a 24x CD
(tooling/drive/), so the account's times are those a user with such a drive would
see; by default D: is the folder itself.

The run is held to LauncherPreview.exe's prediction for the same disc, and
its listed files to what the preview found of each; without a prediction,
to the plan for that Windows. Exits 0 when the launcher did what it should
there (a changed file refused as predicted included), 1 when it did not.
"""

from __future__ import annotations

import argparse
import contextlib
import shutil
from pathlib import Path

from tooling import processes
from tooling import drive
from tooling import errors
from tooling.disc import file_list, layout
from tooling.release import make
from tooling.reports import account, file_list_row, prediction, run_page
from tooling.reports import timeline as timelines
from tooling.reports.timeline import build_timeline
from tooling.wine import harness
from tooling.wine import prefix as wp
from tooling.wine.events import Run, save_run
from tooling.wine.poses import POSES, Pose

# What a changed file that was never used kept from happening.
UNUSED = {"WinIo.dll": "never loaded, so the privilege gate never ran",
          "Ostrel.dll": "never loaded, so the Windows was never named"}
# Wine's own last words, shown when the launcher started nothing.
WINE_LINES = 8


def print_account(run: Run, pose: Pose, bits: int, disc_folder: Path, model: str | None,
                  held: list[file_list_row.Held], instead: str | None = None,
                  mount: drive.Mount | None = None) -> None:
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
    print(f"  Drive D: is {shown(disc_folder)}"
          + (f", served through the model of a {mount.figures.name} drive" if mount else ""))
    print()
    print(f"What happened (ms after time zero: {start_text}):")
    for t, text in sorted(account.timeline(run) + file_list_row.rows(held, start)):
        print(f"  {t - start:8.0f} ms  {text}")
    print()
    tools = [r for r in run.starts if r["role"] == "tool"]
    setups = [r for r in run.starts if r["role"] == "setup"]
    print("Result:")
    print(f"  Listed files  : {file_list_row.summary(held)}")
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
        again = sum(mark.kind == "restart" for mark in build_timeline(run, bits, pose).marks)
        reads = ("the model was there at the first read" if len(tools) == 1 else
                 "the probe ran again from the resume point" if not again else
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


def shown(path: Path) -> Path:
    return path.relative_to(layout.REPO) if path.is_relative_to(layout.REPO) else path


def print_prediction(prefix: wp.Prefix, bits: int, env: dict) -> dict | None:
    """LauncherPreview.exe's one line on what the launcher is about to do,
    and how else the run may go while it runs; its facts, if it said any."""
    try:
        predicted = harness.preview(prefix, bits, env=env)
    except (RuntimeError, processes.CommandFailed) as error:
        print(f"LauncherPreview.exe predicts: no prediction: {error}", flush=True)
        return None
    print(f"LauncherPreview.exe predicts: {predicted['summary']}", flush=True)
    for branch in predicted["branches"][1:]:
        starts = ", then ".join(f"{step['program']} {step['mode']} at {step['ms']} ms"
                                for step in branch["steps"] if step["step"] == "start")
        print(f"  or, if {branch['title']}: {starts}; exit code {branch['exit_code']}",
              flush=True)
    return predicted


def listed_name(text: str) -> str:
    """The listed file `text` names ("Kestrin_64.exe", "res/Drassil.exe",
    "drassil.exe"), as the file list names it."""
    wanted = text.replace("/", "\\").lower()
    for name in file_list.LISTED:
        if wanted in (name.lower(), name.rsplit("\\", 1)[-1].lower()):
            return name
    raise argparse.ArgumentTypeError(
        f"{text} is none of the files the launcher's file list names: "
        f"{', '.join(file_list.LISTED)}")


def listed_disc(folder: Path, files: dict[str, Path]) -> Path:
    """The disc laid out in `folder`, its Launcher.exe carrying its file
    list as a release writes it (unsigned)."""
    layout.lay_out(folder, files)
    make.write_file_list(folder, {name: folder / name for name in make.FILE_LIST_CARRIERS
                                  if (folder / name).is_file()})
    return folder


def changed_copy(disc_folder: Path, name: str, folder: Path) -> tuple[int, int]:
    """A copy of the disc in `folder` with the last byte of `name` changed;
    that byte before and after."""
    if folder.exists():
        shutil.rmtree(folder)
    shutil.copytree(disc_folder, folder)
    path = folder / name.replace("\\", "/")
    data = bytearray(path.read_bytes())
    before = data[-1]
    data[-1] ^= 0x01
    path.write_bytes(bytes(data))
    return before, data[-1]


def used(run: Run, name: str) -> str | None:
    """How the run used the listed file `name`: "started", "loaded" or None."""
    if any(r["name"] == name.rsplit("\\", 1)[-1] for r in run.starts):
        return "started"
    return "loaded" if any(r["name"] == name for r in run.records("loaded")) else None


def file_list_problems(predicted: dict | None, held: list[file_list_row.Held], run: Run,
                  changed: str | None) -> list[str]:
    """Where the run's listed files differ from what the preview found of
    each on the same disc, and a changed file that was used after all."""
    found = []
    outcomes: dict[str, set[str]] = {}
    for hold in held:
        outcomes.setdefault(hold.name, set()).add(hold.outcome)
    files = (predicted or {}).get("file_list") or {"files": []}
    for entry in files["files"]:
        name, seen = entry["path"], outcomes.get(entry["path"], set())
        told = ", ".join(sorted(file_list_row.OUTCOMES[o] for o in seen)) or "never held"
        # A file held but never used (the run ended first) was never judged.
        if entry["found"] == "differs":
            wrong = "differs" not in seen or "matches" in seen
        elif entry["found"] == "matches":
            wrong = "differs" in seen
        else:
            wrong = "matches" in seen
        if wrong:
            found.append(f"{name}: the preview found it {entry['found']}, the run: {told}")
    if changed:
        if used(run, changed):
            found.append(f"the changed {changed} was used")
    elif any(hold.outcome == "differs" for hold in held):
        found.append("a listed file was refused on the disc as made")
    return found


def verdict(predicted: dict | None, run: Run, pose: Pose, tool_skip: bool,
            held: list[file_list_row.Held], changed: str | None) -> tuple[str, list[str], list[str]]:
    """What the run is held to, where it did otherwise, and where it was
    only slower than predicted."""
    if predicted is None:
        if changed:
            return "nothing: without a prediction a changed disc can't be judged", [
                "no prediction"], []
        return (f"the plan for {pose.label}",
                account.problems(run, pose) + file_list_problems(None, held, run, changed), [])
    listed_found = file_list_problems(predicted, held, run, changed)
    # The branches are the ways the tool's or the driver's timing may take the
    # run, which is the machine's to say; a tool that records nothing has one.
    candidates = ([prediction.choose(predicted, model_read=False)]
                  if tool_skip and account.plan_of(pose).tool is not None
                  else predicted["branches"])
    tried = []
    for branch in candidates:
        # A busy machine makes Wine slow, which is no fault of the launcher's;
        # a wait cut short is.
        found = prediction.problems(predicted, branch, run, logged_calls=False,
                                    slow_ms=float("inf"))
        if not found:
            late = prediction.problems(predicted, branch, run, logged_calls=False)
            return f"LauncherPreview.exe's prediction ({branch['title']})", listed_found, late
        tried.append((branch, found))
    branch, found = tried[0]
    return (f"LauncherPreview.exe's prediction ({branch['title']})", found + listed_found, [])


def main() -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tooling demo",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("windows", nargs="?", default="win11", choices=sorted(POSES))
    parser.add_argument("--build", type=int, choices=(32, 64), default=32)
    parser.add_argument("--tool-delay", type=int, metavar="MS", default=0,
                        help="the tool waits this long before recording MBModel "
                             "(over 1000 shows the launcher's second try)")
    parser.add_argument("--tool-skip", action="store_true",
                        help="the tool records no MBModel (the setup program starts all the same)")
    parser.add_argument("--change", type=listed_name, metavar="FILE",
                        help="change one byte of this listed file (such as Kestrin_64.exe) on a "
                             "copy of the disc: the launcher must refuse it")
    parser.add_argument("--drive", choices=("folder", *drive.DRIVES), default="folder",
                        help="what drive D: is: the disc's folder (default), or the folder "
                             "served through the model of a 24x CD")
    args = parser.parse_args()
    # Its page is drawn at the end: a missing drawing is said before the run.
    timelines.require()

    pose = POSES[args.windows]
    work = layout.REPO / "build" / "demo"
    instead = wp.wine32_problem() if args.build == 32 else None
    if instead:
        print(f"32-bit Windows programs can't run on this machine: {instead}. "
              "Showing the 64-bit build instead.", flush=True)
        args.build = 64
    files = layout.disc_files() if args.build == 32 else layout.disc_files_64()
    disc_folder = listed_disc(work / ("disc" if args.build == 32 else "disc64"), files)
    print(f"The disc in {shown(disc_folder)}: its Launcher.exe carries the file list of the "
          f"{len(file_list.LISTED)} files it loads and starts, written as a release writes it.")
    print("  Unsigned: Wine checks no signature, so this disc runs as a signed one would; "
          "a release signs every file, Launcher.exe after its file list.", flush=True)
    if args.change:
        changed = work / "changed"
        before, after = changed_copy(disc_folder, args.change, changed)
        print(f"Changed one byte of {args.change} (its last, 0x{before:02x} -> 0x{after:02x}) "
              f"on a copy of the disc: {shown(changed)}", flush=True)
        disc_folder = changed
    env = {}
    if args.tool_delay:
        env["STANDIN_DELAY_MS"] = str(args.tool_delay)
    if args.tool_skip:
        env["STANDIN_MBMODEL"] = "none"

    print("Preparing Wine (the first time takes a minute)...", flush=True)
    # Wine's server ends before the drive's mount, which it may hold.
    with contextlib.ExitStack() as stack:
        mount = (stack.enter_context(drive.served(disc_folder, drive.DRIVES[args.drive]))
                 if args.drive != "folder" else None)
        served_folder = Path(mount.path) if mount else disc_folder
        with harness.Stage() as stage:
            prefix = stage.posed(pose, args.build, served_folder)
            predicted = print_prediction(prefix, args.build, env)
            if mount:
                # As the benchmark's runs: the disc stopped, so the run pays a spin-up.
                mount.reads()  # the preview's
                mount.spin_down()
            print(f"Running D:\\Launcher.exe as {pose.title}, traced by Wine...", flush=True)
            run = harness.run_launcher(prefix, "D:\\Launcher.exe", served_folder,
                                       work / "events.log", env, harness.reader_for(prefix.arch),
                                       trace_files=True)
            for why in run.reruns:
                print(f"  Run again: {why}.", flush=True)
            reads = mount.reads() if mount else None
            model = harness.read_model(prefix, args.build)
    save_run(run, work / "run.json")
    timeline = build_timeline(run, args.build, pose)
    held = file_list_row.held_files(run, timeline)
    print_account(run, pose, args.build, disc_folder, model, held, instead, mount)
    if mount:
        print(f"  Drive D:      : the run read {drive.summary(reads)} from the {mount.figures.name}")

    print()
    print(f"  Expected for {pose.label}{' on the disc as made' if args.change else ''}: "
          f"{account.expected(pose)} in a normal window.")
    if args.change:
        print(f"  The changed {args.change}: "
              f"{used(run, args.change) or UNUSED.get(args.change, 'never started')}")
    held_to, found, late = verdict(predicted, run, pose, args.tool_skip, held, args.change)
    print(f"  Held to {held_to}: "
          + ("as it should." if not found else "NOT as it should: " + "; ".join(found) + "."))
    if late:
        print("  Slower than predicted, as Wine is on a busy machine: " + "; ".join(late) + ".")
    title = (f"Launcher.exe, 64-bit build instead of the 32-bit one that ships ({instead}), "
             f"posing as {pose.title}" if instead else
             f"Launcher.exe, {args.build}-bit build, posing as {pose.title}")
    if args.change:
        title += f", on a disc whose {args.change} was changed"
    report = run_page.write_report(run, pose, args.build, work / "report.html", title,
                                   (held_to, found))
    print(f"\nThe run as a timeline: {shown(report)}")
    print("wineserver stopped; Xvfb ended.")
    return 0 if not found else 1

