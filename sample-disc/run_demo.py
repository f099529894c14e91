"""Shows the launcher doing its job on the sample disc, under Wine.

    run_demo.py [win11|win10|server2025|win10-32bit|win7] [--tool-delay MS] [--tool-skip]

Lays the disc out afresh under build/sample-disc-demo/, makes the Wine prefix
there pose as the chosen Windows, deletes MBModel, runs Launcher.exe from the
disc and prints an account: which programs started, in which window mode, how
long after the launcher, the board model recorded, the exit code and any
message box. scripts/demo.sh builds first and then calls this. Exits 1 when the launcher
did not do what it should for that Windows.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

# Keeps the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
import disc_run as dr  # noqa: E402


def ms(value: float) -> str:
    return f"{value:8.0f} ms"


def how_started(event: dr.LogEvent) -> str:
    """'minimized window (show mode 2 SW_SHOWMINIMIZED)', from the line's own words."""
    words = event.words.split("(", 1)[-1].rstrip(")") if "(" in event.words else "?"
    return f"{words} (show mode {event.show})"


def describe_start(event: dr.LogEvent, launcher_pid: int | None) -> str:
    path = event.program if event.event == "setup-started" else rf"res\{event.program}"
    starter = event.fields.get("parent")
    if not starter and launcher_pid is not None and event.fields.get("parent_pid") == str(launcher_pid):
        starter = "Launcher.exe"
    return f"{path} started{' by ' + starter if starter else ''}: {how_started(event)}"


def timeline(run: dr.RunResult) -> list[tuple[float, str]]:
    rows: list[tuple[float, str]] = [(run.issued_ms, "wine64 Launcher.exe issued by the demo")]
    if run.launcher_loaded_ms is not None:
        rows.append((run.launcher_loaded_ms, "Launcher.exe loaded into its process"))
    for name, why in (("WinIo.dll", "first component call: the privilege gate"),
                      ("Ostrel.dll", "version numbers for naming the Windows")):
        t = run.component_loaded_ms(name)
        if t is not None:
            rows.append((t, f"{name} loaded ({why})"))
    # Instances of one program are told apart where there are several.
    pids: dict[str, list[str]] = {}
    for e in run.starts:
        pids.setdefault(e.program, []).append(e.fields.get("pid", "?"))

    def who(e: dr.LogEvent) -> str:
        same = pids.get(e.program, [])
        pid = e.fields.get("pid", "?")
        return f"{e.program} #{same.index(pid) + 1}" if len(same) > 1 and pid in same else e.program

    for e in run.events:
        if e.event in ("tool-started", "setup-started"):
            text = describe_start(e, run.launcher_pid)
            if who(e) != e.program:
                text = text.replace(e.program, who(e), 1)
            rows.append((e.created_ms, text))
        elif e.event == "model-recorded":
            rows.append((e.t_ms, f"{who(e)} recorded MBModel = \"{e.fields.get('model', '')}\""))
        elif e.event in ("model-skipped", "model-not-recorded"):
            rows.append((e.t_ms, f"{who(e)}: {e.words}"))
    for box in run.boxes:
        rows.append((box.seen_ms, f"message box \"{dr.BOX_CAPTION}\": {box.text}"))
    ending = (f"Launcher.exe ended, exit code {run.exit_code}" if run.exit_code is not None
              else "Launcher.exe still running after the time limit: killed")
    rows.append((run.ended_ms, ending))
    return sorted(rows, key=lambda row: row[0])


def expectation(run: dr.RunResult) -> tuple[list[str], bool]:
    pose = run.pose
    plan = (f"driver probe through WinIo.dll, then {pose.setup}" if pose.probe == "driver"
            else f"{pose.probe} minimized, MBModel read 1000 ms later (if empty: the tool "
                 f"again, read 2000 ms later), then {pose.setup}")
    lines = [f"Expected for {pose.label}: {plan} in a normal window."]
    seen_tools = {rf"res\{e.program}" for e in run.tool_starts}
    seen_setups = [e.program for e in run.setup_starts]
    problems = []
    if pose.probe == "driver" and seen_tools:
        problems.append(f"a tool was started ({', '.join(sorted(seen_tools))})")
    if pose.probe != "driver" and seen_tools != {pose.probe}:
        problems.append(f"tools started: {', '.join(sorted(seen_tools)) or 'none'}")
    if seen_setups != [pose.setup]:
        problems.append(f"setup programs started: {', '.join(seen_setups) or 'none'}")
    if any(e.fields.get("show", "").split()[0] != "1" for e in run.setup_starts):
        problems.append("the setup program was not started in a normal window (1)")
    if any(e.fields.get("show", "").split()[0] != "2" for e in run.tool_starts):
        problems.append("a tool was not started minimized (2)")
    if run.exit_code != 0:
        problems.append(f"exit code {run.exit_code}")
    if run.boxes or run.stray_windows:
        problems.append("a window appeared")
    lines.append("Seen: as expected." if not problems else "Seen: NOT as expected: " + "; ".join(problems) + ".")
    return lines, not problems


def print_account(run: dr.RunResult, repo: Path) -> bool:
    """Prints the account; True when the run went as the launcher should go."""
    pose = run.pose
    origin = run.origin_ms
    print()
    print(f"Launcher.exe on the sample disc, posing as {pose.title}")
    print(f"  Wine version {pose.wine_version}; ProductName \"{pose.product_name}\", "
          f"CurrentBuildNumber {pose.build}, ProductType {pose.product_type}; "
          f"SysWOW64 {'present' if pose.syswow64 else 'absent'}")
    if pose.note:
        print(f"  ({pose.note})")
    print(f"  Disc: {run.disc.relative_to(repo) if run.disc.is_relative_to(repo) else run.disc}"
          f"  (current folder of the launcher)")
    print(f"  MBModel before the run: {'(none)' if run.model_before is None else repr(run.model_before)}")
    print()
    print("What happened (ms after Launcher.exe was loaded; Wine's start-up comes before 0):")
    for t, text in timeline(run):
        print(f"  {ms(t - origin)}  {text}")
    print()
    print("Result:")
    setups = run.setup_starts
    if setups:
        s = setups[0]
        detail = f"{s.created_ms - origin:.0f} ms after Launcher.exe was loaded"
        if run.tool_starts:
            detail += f", {s.created_ms - run.tool_starts[0].created_ms:.0f} ms after the first tool"
        print(f"  Setup program : {s.program}, {how_started(s)}")
        print(f"                  {detail}")
    else:
        print("  Setup program : none started")
    if run.pose.probe == "driver" and setups:
        classified = run.component_loaded_ms("Ostrel.dll")
        if classified is not None:
            span = setups[0].created_ms - classified
            waits = int(span // 1000)
            verdict = ("no wait, so InitializeWinIo and GetSMBiosInfo answered yes at once"
                       if waits == 0 else
                       f"about {waits} s of the probe's waits: WinIo.dll did not answer yes at once")
            print(f"  Driver probe  : setup started {span:.0f} ms after Ostrel.dll was loaded; "
                  f"{verdict}")
    elif run.tool_starts:
        if len(run.tool_starts) == 1:
            reads = "the model was there at the first read"
        elif run.model_after:
            reads = "the first read found no model, the second did"
        else:
            reads = "neither read found a model; the setup program started all the same"
        print(f"  Tool starts   : {len(run.tool_starts)} ({reads})")
    model = run.model_after
    writer = next((e.program for e in reversed(run.events) if e.event == "model-recorded"), None)
    print(f"  Board model   : {'(none recorded)' if model is None else repr(model)}"
          + (f" in HKLM\\SOFTWARE\\VORTANEX\\MBModel, written by res\\{writer}" if writer else ""))
    print(f"  Exit code     : {run.exit_code if run.exit_code is not None else 'none (killed)'}")
    if run.boxes:
        for box in run.boxes:
            print(f"  Message box   : \"{dr.BOX_CAPTION}\" said: {box.text} (dismissed)")
    else:
        print("  Message box   : none appeared")
    for w in run.stray_windows:
        print(f"  Window        : X window {w} titled \"{dr.BOX_CAPTION}\" became visible (closed)")
    print()
    lines, as_expected = expectation(run)
    for line in lines:
        print(f"  {line}")
    log = run.disc / dr.LOG_NAME
    print(f"  Log           : {log.relative_to(repo) if log.is_relative_to(repo) else log}")
    return as_expected


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("windows", nargs="?", default="win11", choices=sorted(dr.POSES),
                        help="which Windows the Wine prefix poses as (default win11)")
    parser.add_argument("--build-dir", type=Path, default=dr.REPO / "build" / "win64")
    parser.add_argument("--work-dir", type=Path, default=dr.REPO / "build" / "sample-disc-demo")
    parser.add_argument("--tool-delay", type=int, metavar="MS", default=0,
                        help="the board-model tool waits this long before writing MBModel "
                             "(over 1000 shows the launcher's second attempt)")
    parser.add_argument("--tool-skip", action="store_true",
                        help="the board-model tool writes no MBModel (the probe fails; "
                             "the setup program starts all the same)")
    args = parser.parse_args()

    pose = dr.POSES[args.windows]
    build_dir = args.build_dir.resolve()
    work = args.work_dir.resolve()
    disc = dr.lay_out_disc(dr.find_disc_source(build_dir), work / "disc")
    reader = build_dir / "sample-disc" / "MessageBoxReader.exe"
    tool_env = {}
    if args.tool_delay:
        tool_env["SAMPLE_DISC_TOOL_DELAY_MS"] = str(args.tool_delay)
    if args.tool_skip:
        tool_env["SAMPLE_DISC_TOOL_SKIP"] = "1"

    print(f"Preparing Wine in {work / 'wine-prefix'} (the first time takes a minute)...",
          flush=True)
    with dr.Stage(work / "wine-prefix", reader if reader.exists() else None) as stage:
        stage.set_pose(pose)
        print(f"Running Launcher.exe as {pose.title}...", flush=True)
        run = stage.run(disc, tool_env)
    as_expected = print_account(run, dr.REPO)
    print("\nwineserver stopped; Xvfb ended.")
    return 0 if as_expected else 1


if __name__ == "__main__":
    sys.exit(main())
