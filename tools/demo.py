"""Shows the launcher doing its job: the sample disc from a CD drive letter
under Wine, and an account of what happened.

    demo.py [win11|win10|server2025|win10-32bit|win7] [--build 32|64]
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
from dataclasses import dataclass
from pathlib import Path

import disc
import launcher_run as lr
import run_report
import wine_prefix as wp

SHOW_MODES = {"1": "normal window", "2": "minimized window", "-1": "no show mode given"}
# Wine's own last words, shown when the launcher started nothing.
WINE_LINES = 8
VIEWS = {"both": "both registry views", "32": "the 32-bit registry view",
         "64": "the 64-bit registry view"}


@dataclass(frozen=True)
class Pose:
    windows: lr.Windows
    syswow64: bool
    label: str   # the EditionLabel the launcher should find
    probe: str   # a tool's path on the disc, or "driver"
    setup: str

    @property
    def title(self) -> str:
        return f"{self.windows.title}, {'64' if self.syswow64 else '32'}-bit"


W = lr.WINDOWS
POSES = {
    "win11": Pose(W["Windows 11 Pro 23H2"], True, "WIN11", r"res\Drassil.exe", "Kestrin_64.exe"),
    "win10": Pose(W["Windows 10 Pro 22H2"], True, "WIN10", r"res\Quorvel.exe", "Kestrin_64.exe"),
    "server2025": Pose(W["Windows Server 2025 Datacenter"], True, "WIN2K25", r"res\Drassil.exe",
                       "Kestrin_64.exe"),
    "win10-32bit": Pose(W["Windows 10 Pro 22H2"], False, "WIN10", "driver", "Kestrin_32.exe"),
    "win7": Pose(W["Windows 7 Professional SP1"], True, "WIN7", r"res\Quorvel.exe", "Kestrin_64.exe"),
}


def prepare(stage: lr.Stage, pose: Pose, bits: int, disc_folder: Path) -> wp.Prefix:
    """The prefix posing as `pose`, with the disc as drive D: and no MBModel."""
    # A 32-bit program needs a WOW64 prefix's SysWOW64, so the 32-bit build
    # sees a 32-bit Windows only in a 32-bit-only prefix.
    prefix = stage.prefix("win32" if bits == 32 and not pose.syswow64 else "win64")
    prefix.set_version(pose.windows.wine_version)
    prefix.set_registry(pose.windows.registry(prefix), prefix.software_views(lr.MODEL_KEY))
    if prefix.arch == "win64":
        wp.SysWow64(prefix).make("folder" if pose.syswow64 else "absent")
    prefix.map_drive("d", disc_folder, "cdrom")
    return prefix


def read_model(prefix: wp.Prefix, bits: int) -> str | None:
    """MBModel as the launcher of `bits` reads it."""
    key = prefix.software_view(lr.MODEL_KEY, bits)
    text = lr.wine_output(prefix, ["reg", "query", key, "/v", "MBModel"])
    for line in text.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == "MBModel":
            return parts[2] if len(parts) == 3 else ""
    return None


def origin(run: lr.Run) -> tuple[float, str]:
    """Time zero of the account: the launcher's start, where a program it
    started saw it, else the host's command (Wine's start-up then counts)."""
    if run.launcher_created_ms is not None:
        return run.launcher_created_ms, "Launcher.exe's process created"
    return run.issued_ms, "wine D:\\Launcher.exe issued"


def timeline(run: lr.Run) -> list[tuple[float, str]]:
    rows = [origin(run)]
    pids: dict[str, list[str]] = {}
    for record in run.starts:
        pids.setdefault(record["name"], []).append(record["pid"])

    def who(record: dict) -> str:
        path = ("res\\" if record.get("role") == "tool" else "") + record["name"]
        same = pids.get(record["name"], [])
        return f"{path} #{same.index(record['pid']) + 1}" if len(same) > 1 else path

    for record in run.starts:
        mode = SHOW_MODES.get(record["show"], f"show mode {record['show']}")
        rows.append((float(record["created"]),
                     f"{who(record)} started: {mode} (show mode {record['show']}), "
                     f"{record['bits']}-bit, current folder {record['cwd']}"))
    for record in run.records("model"):
        tool = next((r for r in run.starts if r["pid"] == record["pid"]), record)
        value = record["value"].split(":", 1)[-1]
        rows.append((float(record["t"]), f"{who(tool)} recorded MBModel = \"{value}\" "
                                         f"in {VIEWS.get(record['view'], record['view'])}: "
                                         f"{record['mbmodel']}"))
    for event, text in zip([e for e in run.events if e.token == "box"], run.box_texts):
        rows.append((event.time, f"message box \"{lr.BOX_CAPTION}\": {text}"))
    ending = (f"Launcher.exe ended, exit code {run.exit_code}" if run.exit_code is not None
              else "Launcher.exe still running after the time limit: killed")
    rows.append((run.ended_ms, ending + " (as the host saw it)"))
    return sorted(rows)


def problems(run: lr.Run, pose: Pose) -> list[str]:
    seen_tools = {"res\\" + r["name"] for r in run.starts if r["role"] == "tool"}
    seen_setups = [r["name"] for r in run.starts if r["role"] == "setup"]
    found = []
    if pose.probe == "driver" and seen_tools:
        found.append(f"a tool was started ({', '.join(sorted(seen_tools))})")
    if pose.probe != "driver" and seen_tools != {pose.probe}:
        found.append(f"tools started: {', '.join(sorted(seen_tools)) or 'none'}")
    if seen_setups != [pose.setup]:
        found.append(f"setup programs started: {', '.join(seen_setups) or 'none'}")
    for record in run.starts:
        wanted = "1" if record["role"] == "setup" else "2"
        if record["show"] != wanted:
            found.append(f"{record['name']} got show mode {record['show']}, not {wanted}")
    if run.exit_code != 0:
        found.append(f"exit code {run.exit_code}")
    if run.box_texts:
        found.append("a message box appeared")
    return found


def print_account(run: lr.Run, pose: Pose, bits: int, disc_folder: Path, model: str | None,
                  instead: str | None = None) -> bool:
    start, start_text = origin(run)
    w = pose.windows
    print()
    print(f"Launcher.exe, {bits}-bit build{' (the one that ships)' if bits == 32 else ''}, "
          f"as D:\\Launcher.exe from a CD drive, posing as {pose.title}")
    if instead:
        print("  NOT the build that ships, which can't run here")
    print(f"  Wine version {w.wine_version}; ProductName \"{w.product_name}\", CurrentBuildNumber "
          f"{w.build_number}, ProductType {w.product_type}; SysWOW64 "
          f"{'present' if pose.syswow64 else 'absent'}")
    print(f"  Drive D: is {disc_folder.relative_to(disc.REPO) if disc_folder.is_relative_to(disc.REPO) else disc_folder}")
    print()
    print(f"What happened (ms after time zero: {start_text}):")
    for t, text in timeline(run):
        print(f"  {t - start:8.0f} ms  {text}")
    print()
    tools = [r for r in run.starts if r["role"] == "tool"]
    setups = [r for r in run.starts if r["role"] == "setup"]
    print("Result:")
    if setups:
        print(f"  Setup program : {setups[0]['name']}, {SHOW_MODES.get(setups[0]['show'], '?')}, "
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
    elif pose.probe == "driver":
        print("  Driver probe  : WinIo.dll's InitializeWinIo, GetSMBiosInfo, ShutdownWinIo")
    print(f"  Board model   : {'(none recorded)' if model is None else repr(model)} "
          f"in the {bits}-bit registry view, where this launcher reads it")
    print(f"  Exit code     : {run.exit_code if run.exit_code is not None else 'none (killed)'}")
    for text in run.box_texts:
        print(f"  Message box   : \"{lr.BOX_CAPTION}\" said: {text} (dismissed)")
    print()
    plan = (f"driver probe through WinIo.dll, then {pose.setup}" if pose.probe == "driver"
            else f"{pose.probe} minimized, MBModel read 1000 ms later (if empty: the tool "
                 f"again, read 2000 ms later), then {pose.setup}")
    print(f"  Expected for {pose.label}: {plan} in a normal window.")
    found = problems(run, pose)
    print("  Seen: as expected." if not found else "  Seen: NOT as expected: " + "; ".join(found) + ".")
    return not found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("windows", nargs="?", default="win11", choices=sorted(POSES))
    parser.add_argument("--build", type=int, choices=(32, 64), default=32)
    parser.add_argument("--tool-delay", type=int, metavar="MS", default=0,
                        help="the tool waits this long before recording MBModel "
                             "(over 1000 shows the launcher's second try)")
    parser.add_argument("--tool-skip", action="store_true",
                        help="the tool records no MBModel (the setup program starts all the same)")
    args = parser.parse_args()

    pose = POSES[args.windows]
    work = disc.REPO / "build" / "demo"
    instead = wp.wine32_problem() if args.build == 32 else None
    if instead:
        print(f"32-bit Windows programs can't run on this machine: {instead}. "
              "Showing the 64-bit build instead.", flush=True)
        args.build = 64
    if args.build == 32:
        disc_folder = disc.REPO / "dist" / "disc"
    else:
        files = disc.disc_files("win64")
        files.update({name: disc.stand_in(64) for name in disc.PROGRAM_BITS})
        disc_folder = disc.lay_out(work / "disc64", files)
    env = {}
    if args.tool_delay:
        env["STANDIN_DELAY_MS"] = str(args.tool_delay)
    if args.tool_skip:
        env["STANDIN_MBMODEL"] = "none"

    print("Preparing Wine (the first time takes a minute)...", flush=True)
    with lr.Stage(lr.SHARED_PREFIXES) as stage:
        prefix = prepare(stage, pose, args.build, disc_folder)
        print(f"Running D:\\Launcher.exe as {pose.title}...", flush=True)
        run = lr.run_launcher(prefix, "D:\\Launcher.exe", disc_folder, work / "events.log", env,
                              lr.reader_for(prefix.arch))
        model = read_model(prefix, args.build)
    as_expected = print_account(run, pose, args.build, disc_folder, model, instead)
    title = (f"Launcher.exe, 64-bit build instead of the 32-bit one that ships ({instead}), "
             f"posing as {pose.title}" if instead else None)
    report = run_report.write_report(run, pose, args.build, work / "report.html", title)
    print(f"\nThe run as a timeline: {report.relative_to(disc.REPO)}")
    print("wineserver stopped; Xvfb ended.")
    return 0 if as_expected else 1


if __name__ == "__main__":
    sys.exit(main())
