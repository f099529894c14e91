"""The 64-bit launcher under Wine, one scenario per row.

Each row says what the running Windows looks like (the version numbers the
Ostrel.dll double reports, the registry values, SysWOW64), how the WinIo.dll
double answers, what the tools record as MBModel, which files are missing,
and what must happen, as a trace of events:

    "gate os Drassil:2 +1000 Kestrin_64:1"

gate/init/smbios/shutdown are the WinIo.dll calls, os the Ostrel.dll calls,
Name:N a program started with show mode N, box the fatal-error message box.
"+N" is the wait in ms before the next event; events without one follow at
once. Program times are their creation times, so Wine's start-up of a
program is not counted; the box's time is when it was seen, so only its
lower bound is checked.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

import pytest

import harness
import wine_prefix as wp
from conftest import BOX_READER, DOUBLES, LAUNCHER

# A fixed wait may take this much longer under Wine on a busy machine; a
# missing, doubled or extra wait is still well outside it.
SLOW_MS = 400
EARLY_MS = 20

CURRENT_VERSION = r"HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
PRODUCT_OPTIONS = r"HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions"
VORTANEX = r"HKLM\SOFTWARE\VORTANEX"


@dataclass(frozen=True)
class Windows:
    """What Ostrel.dll reports and the registry values the launcher reads."""
    platform: int
    major: int
    minor: int
    product_type: str
    product_name: str
    build_number: str
    current_version: str = "6.3"
    major_number: int | None = 10


WIN11 = Windows(2, 10, 0, "WinNT", "Windows 10 Pro", "22631")
WIN10 = Windows(2, 10, 0, "WinNT", "Windows 10 Pro", "19045")
WIN2K25 = Windows(2, 10, 0, "ServerNT", "Windows Server 2025 Standard", "26100")
WIN2K22 = Windows(2, 10, 0, "ServerNT", "Windows Server 2022 Standard", "20348")
WIN7 = Windows(2, 6, 1, "WinNT", "Windows 7 Professional", "7601", "6.1", None)

MODEL = "sz:B650M-K"


@dataclass(frozen=True)
class Scenario:
    id: str
    windows: Windows
    expect: str
    syswow64: str = "folder"          # "folder", "absent" or "file"
    tool_writes: str | None = MODEL   # MBModel as a started tool records it
    model_before: str | None = None   # MBModel text already there; None: no key
    winio: dict = field(default_factory=dict)  # E2E_<function> result lists
    missing: tuple = ()
    from_elsewhere: bool = False      # current directory: a folder of decoys
    folder: str = "disc"
    fatal: str | None = None          # ends with a message box saying this, exit code non-zero


SCENARIOS = [
    # The plans.
    Scenario("win11-typical", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1"),
    Scenario("win11-without-syswow64", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             syswow64="absent"),
    Scenario("win10-with-syswow64", WIN10, "gate os Quorvel:2 +1000 Kestrin_64:1"),
    Scenario("win10-without-syswow64", WIN10, "gate os init smbios shutdown Kestrin_32:1",
             syswow64="absent"),
    Scenario("win10-syswow64-is-a-file", WIN10, "gate os init smbios shutdown Kestrin_32:1",
             syswow64="file"),
    Scenario("win2k25-without-syswow64", WIN2K25, "gate os Drassil:2 +1000 Kestrin_64:1",
             syswow64="absent"),
    Scenario("win2k22-with-syswow64", WIN2K22, "gate os Quorvel:2 +1000 Kestrin_64:1"),
    Scenario("win7-without-syswow64", WIN7, "gate os init smbios shutdown Kestrin_32:1",
             syswow64="absent"),
    Scenario("gate-stop", WIN11, "gate", winio={"IsAccessToNTServiceAllowed": "0x10000"}),

    # MBModel as the tool probe reads it back.
    Scenario("model-there-before", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             tool_writes=None, model_before="B650M-K"),
    Scenario("model-never", WIN11, "gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1",
             tool_writes=None),
    Scenario("model-as-number", WIN10, "gate os Quorvel:2 +1000 Kestrin_64:1",
             tool_writes="dword:0"),
    Scenario("model-empty-text", WIN11, "gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1",
             tool_writes="sz:"),
    Scenario("model-1023-chars", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             tool_writes="sz:" + "M" * 1023),
    Scenario("model-1024-chars", WIN11, "gate os Drassil:2 +1000 Drassil:2 +2000 Kestrin_64:1",
             tool_writes="sz:" + "M" * 1024),

    # The driver probe; only the low 16 bits of a WinIo.dll result count.
    Scenario("driver-init-fails-twice", WIN10, "gate os init +1000 init +2000 Kestrin_32:1",
             syswow64="absent", winio={"InitializeWinIo": "0x10000"}),
    Scenario("driver-init-second-smbios-2-twice", WIN10,
             "gate os init +1000 init smbios +1000 smbios +2000 shutdown Kestrin_32:1",
             syswow64="absent", winio={"InitializeWinIo": "0,1", "GetSMBiosInfo": "2"}),
    Scenario("driver-smbios-second", WIN10,
             "gate os init smbios +1000 smbios shutdown Kestrin_32:1",
             syswow64="absent", winio={"GetSMBiosInfo": "0,0x10001"}),

    # The resume point.
    Scenario("setup-missing-with-syswow64", WIN10,
             "gate os Quorvel:2 +1000 Quorvel:2 +1000 box",
             missing=("Kestrin_64.exe",),
             fatal="Kestrin_64.exe could not be started. Windows error 2:"),
    Scenario("tool-missing-win11-without-syswow64", WIN11, "gate os box",
             syswow64="absent", missing=("res/Drassil.exe",),
             fatal="res\\Drassil.exe could not be started. Windows error 2:"),
    Scenario("kestrin32-missing-without-syswow64", WIN10, "gate os init smbios shutdown box",
             syswow64="absent", missing=("Kestrin_32.exe",),
             fatal="Kestrin_32.exe could not be started. Windows error 2:"),
    Scenario("kestrin32-missing-syswow64-is-a-file", WIN10,
             "gate os init smbios shutdown init smbios shutdown box",
             syswow64="file", missing=("Kestrin_32.exe",),
             fatal="Kestrin_32.exe could not be started. Windows error 2:"),
    Scenario("winio-missing", WIN11, "box", missing=("WinIo.dll",),
             fatal="WinIo.dll could not be loaded. Windows error 126:"),
    Scenario("ostrel-missing", WIN11, "gate box", missing=("Ostrel.dll",),
             fatal="Ostrel.dll could not be loaded. Windows error 126:"),

    # Where the launcher takes its files from.
    Scenario("winio-only-in-current-directory", WIN11, "box", missing=("WinIo.dll",),
             from_elsewhere=True,
             fatal="WinIo.dll could not be loaded. Windows error 126:"),
    Scenario("started-from-elsewhere", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             from_elsewhere=True),
    Scenario("started-from-elsewhere-driver-probe", WIN10,
             "gate os init smbios shutdown Kestrin_32:1", syswow64="absent", from_elsewhere=True),
    Scenario("folder-with-spaces", WIN10, "gate os Quorvel:2 +1000 Kestrin_64:1",
             folder="Drivers & Utilities (disc 1)"),
    Scenario("folder-not-ascii", WIN11, "gate os Drassil:2 +1000 Kestrin_64:1",
             folder="Treiber Übersicht Ω 驱动"),
]


def parse_expectation(expect: str):
    """Tokens and the wait before each one (0 where none is written)."""
    tokens, waits, wait = [], [], 0
    for word in expect.split():
        if word.startswith("+"):
            wait = int(word[1:])
        else:
            tokens.append(word)
            waits.append(wait)
            wait = 0
    return tokens, waits


def render(events) -> str:
    """A trace written like the expectations, with the measured gaps."""
    words, last = [], None
    for event in events:
        if last is not None and event.time - last >= 50:
            words.append(f"+{event.time - last:.0f}")
        words.append(event.token)
        last = event.time
    return " ".join(words)


def registry_for(scenario: Scenario):
    w = scenario.windows
    values = [
        wp.RegValue(PRODUCT_OPTIONS, "ProductType", wp.REG_SZ, w.product_type),
        wp.RegValue(CURRENT_VERSION, "ProductName", wp.REG_SZ, w.product_name),
        wp.RegValue(CURRENT_VERSION, "CurrentBuildNumber", wp.REG_SZ, w.build_number),
        wp.RegValue(CURRENT_VERSION, "CurrentVersion", wp.REG_SZ, w.current_version),
        wp.RegValue(CURRENT_VERSION, "CurrentMajorVersionNumber", wp.REG_DWORD, w.major_number),
    ]
    if scenario.model_before is not None:
        values.append(wp.RegValue(VORTANEX, "MBModel", wp.REG_SZ, scenario.model_before))
    return values, [VORTANEX]


def environment_for(scenario: Scenario) -> dict:
    w = scenario.windows
    results = {
        "IsAccessToNTServiceAllowed": "1", "InitializeWinIo": "1",
        "GetSMBiosInfo": "1", "ShutdownWinIo": "1",
        "GetPlatformId": str(w.platform), "GetMajorVersion": str(w.major),
        "GetMinorVersion": str(w.minor), "GetBuildNumber": "0",
    }
    results.update(scenario.winio)
    env = {f"E2E_{name}": value for name, value in results.items()}
    env["E2E_MBMODEL"] = scenario.tool_writes or ""
    env["E2E_MBMODEL_WRITERS"] = "Quorvel.exe;Drassil.exe"
    return env


def same_path(a: str, b: str) -> bool:
    return a.rstrip("\\").lower() == b.rstrip("\\").lower()


@pytest.mark.parametrize("scenario", SCENARIOS, ids=lambda s: s.id)
def test_launcher(scenario: Scenario, wine, display, syswow64, work):
    disc = work / scenario.folder
    harness.lay_out_disc(disc, LAUNCHER, DOUBLES, scenario.missing)
    cwd = disc
    if scenario.from_elsewhere:
        # Decoys of everything, where the launcher must not take them from.
        cwd = work / "elsewhere"
        harness.copy_doubles(cwd, DOUBLES)
    values, deleted_keys = registry_for(scenario)
    wine.set_registry(values, deleted_keys)

    with syswow64.made(scenario.syswow64):
        outcome = harness.run_launcher(wine, display, disc / "Launcher.exe", cwd,
                                       work / "events.log", environment_for(scenario),
                                       marker=work.name, box_reader=BOX_READER)

    seen = render(outcome.events)
    report = f"expected: {scenario.expect}\nseen:     {seen}\nlog:\n{outcome.log}"
    tokens, waits = parse_expectation(scenario.expect)
    assert not harness.failed_writes(outcome.log), report
    assert outcome.tokens() == tokens, report

    if scenario.fatal:
        assert (outcome.boxes, outcome.exit_code != 0) == (1, True), \
            f"exit code {outcome.exit_code}, {outcome.boxes} box(es)\n{report}"
        assert len(outcome.box_texts) == 1 and scenario.fatal in outcome.box_texts[0], \
            f"box said {outcome.box_texts}, expected {scenario.fatal!r}\n{report}"
    else:
        assert (outcome.boxes, outcome.exit_code) == (0, 0), \
            f"exit code {outcome.exit_code}, {outcome.boxes} box(es)\n{report}"

    # Everything comes from the launcher's own folder, whatever the current
    # directory, and every program runs in that folder.
    folder = wp.windows_path(disc)
    for library, path in harness.library_loads(outcome.log):
        assert same_path(path, f"{folder}\\{library}.dll"), f"{library} loaded from {path}\n{report}"
    for event in outcome.events:
        fields = event.fields
        if fields.get("src") == "program":
            relative = ("res\\" if fields["name"] in ("Quorvel.exe", "Drassil.exe") else "") + fields["name"]
            assert same_path(fields["path"], f"{folder}\\{relative}"), report
            assert same_path(fields["cwd"], folder), f"{fields['name']} ran in {fields['cwd']}\n{report}"

    for before, after, wait in zip(outcome.events, outcome.events[1:], waits[1:]):
        gap = after.time - before.time
        where = f"{before.token} -> {after.token}: {gap:.0f} ms, expected {wait} ms"
        assert gap >= wait - EARLY_MS, f"{where}\n{report}"
        if after.token != "box":
            assert gap <= wait + SLOW_MS, f"{where}\n{report}"
