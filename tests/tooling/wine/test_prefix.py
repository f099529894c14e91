"""What the Wine prefix code decides without running Wine: why 32-bit
programs can't run, and the .reg file it imports."""

from __future__ import annotations

import signal
from pathlib import Path

import pytest

from tooling import processes
from tooling.wine import prefix as wp


def loader(tmp_path: Path, script: str) -> Path:
    path = tmp_path / "wine"
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    return path


@pytest.mark.parametrize("script,said", [
    ("sleep 600\n", "Wine's 32-bit loader did not answer within 1 s"),
    ("exit 126\n", "this kernel refuses 32-bit Linux programs"),
], ids=["hangs", "refused"])
def test_why_32_bit_programs_cannot_run(script, said, tmp_path):
    assert wp.wine32_problem(loader(tmp_path, script), limit_s=1).startswith(said)


def test_no_32_bit_half_installed(tmp_path):
    assert "wine32:i386" in wp.wine32_problem(tmp_path / "absent")


def test_the_reg_file_of_values_of_every_type():
    text = wp.reg_file_text([
        wp.RegValue(r"HKLM\SOFTWARE\VORTANEX", "MBModel", wp.REG_SZ, 'K7 "x" \\ y'),
        wp.RegValue(r"HKLM\SOFTWARE\VORTANEX", "Number", wp.REG_DWORD, -1),
        wp.RegValue(r"HKLM\SOFTWARE\VORTANEX", "Gone", wp.REG_SZ, None),
        wp.RegValue(r"HKCU\Software\Wine", "Path", wp.REG_EXPAND_SZ, "%A%"),
        wp.RegValue(r"HKCU\Software\Wine", "List", wp.REG_MULTI_SZ, ["a", "b"]),
    ], delete_keys=[r"HKLM\SOFTWARE\VORTANEX"])
    assert text.split("\r\n") == [
        "Windows Registry Editor Version 5.00", "",
        r"[-HKEY_LOCAL_MACHINE\SOFTWARE\VORTANEX]", "",
        r"[HKEY_LOCAL_MACHINE\SOFTWARE\VORTANEX]",
        r'"MBModel"="K7 \"x\" \\ y"',
        '"Number"=dword:ffffffff',
        '"Gone"=-', "",
        r"[HKEY_CURRENT_USER\Software\Wine]",
        '"Path"=hex(2):25,00,41,00,25,00,00,00',
        '"List"=hex(7):61,00,00,00,62,00,00,00,00,00', "", ""]


class Clock:
    """A clock that moves a second each time the waiter sleeps."""

    def __init__(self):
        self.now = 0.0

    def __call__(self) -> float:
        return self.now

    def sleep(self, _seconds: float) -> None:
        self.now += 1.0


class Steps:
    """A process that ends after `runs_for` polls and has used `used(n)`
    seconds of processor time after n polls."""

    def __init__(self, runs_for: int, used):
        self.polls, self.runs_for, self.used = 0, runs_for, used

    def poll(self):
        self.polls += 1
        return 0 if self.polls > self.runs_for else None

    def seconds(self) -> float:
        return self.used(self.polls)


@pytest.mark.parametrize("runs_for,used,outcome", [
    (5, lambda n: n * 0.5, 0),                      # ends while busy
    (200, lambda n: min(n, 50) * 0.5, None),        # busy at first, then rests: a stall
    (100, lambda n: 0.0, None),                     # never uses the processor
    (100, lambda n: n * 0.01, None),                # only timers tick: a stall all the same
    (40, lambda n: 0.0, 0),                         # rests, but ends before a stall is called
    (1000, lambda n: n * 0.5, TimeoutError),        # busy forever: the limit ends it
], ids=["ends", "stalls-later", "stalls-at-once", "only-timers", "rests-then-ends",
        "never-ends"])
def test_waiting_for_a_wine_command_tells_a_stall(runs_for, used, outcome):
    clock, proc = Clock(), Steps(runs_for, used)
    wait = lambda: wp.wait_progressing(proc, proc.seconds, limit_s=600, stall_s=45,
                                       least_s=1.0, clock=clock, sleep=clock.sleep)
    if outcome is TimeoutError:
        with pytest.raises(TimeoutError):
            wait()
    else:
        assert wait() == outcome


def fake_prefix(tmp_path: Path, loader_script: str, server_script: str = "exit 0\n"):
    prefix = wp.Prefix(tmp_path / "prefix", "win64")
    prefix.loader = str(loader(tmp_path, loader_script))
    server = tmp_path / "wineserver"
    server.write_text("#!/bin/sh\n" + server_script)
    server.chmod(0o755)
    prefix.wineserver = str(server)
    return prefix


def test_a_failing_wine_program_of_ours_is_wines_failure(tmp_path):
    prefix = fake_prefix(tmp_path, "echo 'err:reg:import server is shutting down' >&2\nexit 1\n")
    with pytest.raises(wp.WineError) as raised:
        prefix.set_version("win10")
    assert str(raised.value).startswith("Wine: winecfg -v win10 in ")
    assert "(1); its last words: err:reg:import server is shutting down" in str(raised.value)


def test_a_prefix_still_in_use_after_the_limit_is_wines_failure(tmp_path):
    # Its server ignores being told to end and never goes.
    prefix = fake_prefix(tmp_path, "exit 0\n", 'case "$1" in -w) exec sleep 600;; esac\n')
    prefix.path.mkdir()
    with pytest.raises(wp.WineError, match=r"^Wine: prefix .* still in use 1 s after"):
        prefix.take(limit_s=1)


def test_a_prefix_whose_earlier_use_ends_is_taken(tmp_path):
    prefix = fake_prefix(tmp_path, "exit 0\n", 'echo "$1" >>"$0.calls"\n')
    prefix.path.mkdir()
    prefix.take(limit_s=30)
    # Told to end first, then waited for.
    assert (tmp_path / "wineserver.calls").read_text().split() == ["-k", "-w"]


@pytest.mark.parametrize("end", ["take", "stop"])
def test_a_process_the_server_never_knew_is_ended_with_the_prefix(end, tmp_path):
    # As a hung Wine process under qemu-user, which outlives its server.
    prefix = fake_prefix(tmp_path, "exit 0\n")
    prefix.path.mkdir()
    stray = processes.start(["sleep", "600"], env=prefix.env())
    try:
        getattr(prefix, end)()
        assert stray.wait(10) == -signal.SIGKILL
    finally:
        stray.end()
    assert prefix.processes() == []


@pytest.mark.parametrize("stalls,made", [(1, True), (2, False)],
                         ids=["stalls-once", "stalls-every-time"])
def test_a_stalled_making_is_begun_again(stalls, made, tmp_path, monkeypatch):
    # Long enough that a healthy fake making is never taken for a stall on a
    # busy machine, though it may use less than one clock tick.
    monkeypatch.setattr(wp, "STALL_S", 2)
    monkeypatch.setattr(wp, "WATCH_POLL_S", 0.1)
    monkeypatch.setattr(wp, "MAKE_TRIES", 2)
    monkeypatch.setattr(wp, "MAKE_LIMIT_S", 60)  # a missed stall fails, not hangs
    # wineboot rests forever without using the processor, `stalls` times.
    prefix = fake_prefix(tmp_path, f"""
if [ "$1" = wineboot ]; then
  echo x >>"$0.tries"
  [ "$(wc -l <"$0.tries")" -le {stalls} ] && exec sleep 600
  mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/system.reg"
fi
exit 0
""")
    said = []
    if made:
        prefix._make(say=said.append)
        assert (prefix.path / "system.reg").exists()
    else:
        with pytest.raises(wp.Stalled, match=r"^Wine: wineboot -i in .* stalled"):
            prefix._make(say=said.append)
    assert len(said) == 1
    assert all("making it stalled" in line for line in said)


NOT_STARTED = ("echo 'Application could not be started, or no application associated "
               "with the specified file.'; echo 'ShellExecuteEx failed: Internal error.'; exit 1\n")


@pytest.mark.parametrize("first,then,calls,fails", [
    (NOT_STARTED, "exit 0\n", 2, False),       # Wine's loader failed once: begun again
    (NOT_STARTED, NOT_STARTED, 2, True),       # twice: Wine's failure
    ("echo 'reg: Unable to import'; exit 1\n", "exit 0\n", 1, True),  # the program's own
    ("exit 1\n", "exit 0\n", 2, False),        # failed without a word: begun again
    ("exit 1\n", "exit 1\n", 2, True),         # twice: Wine's failure
], ids=["loader-failed-once", "loader-failed-twice", "program-failed", "silent-once",
        "silent-twice"])
def test_a_wine_program_that_wine_failed_to_start_is_begun_again(first, then, calls, fails,
                                                                tmp_path, capsys):
    count = tmp_path / "calls"
    prefix = fake_prefix(tmp_path, f'echo x >> {count}\n'
                                   f'if [ "$(wc -l < {count})" -eq 1 ]; then\n{first}fi\n{then}')
    if fails:
        with pytest.raises(wp.WineError, match=r"^Wine: winecfg -v win10 in .* failed \(1\)"):
            prefix.set_version("win10")
    else:
        prefix.set_version("win10")
    assert len(count.read_text().splitlines()) == calls
    said = capsys.readouterr().out.splitlines()
    assert len(said) == calls - 1 and all(line.endswith("; begun again.") for line in said)


def test_prefixes_are_copies_of_one_making(tmp_path, monkeypatch):
    """Every copy holds the made prefix, its drive links still links, its
    registry its own and its program files shared; the template is made
    once; a copy or making an earlier use cut short never passes for a
    made prefix."""
    monkeypatch.setattr(wp, "wine32_problem", lambda: "not asked in this test")
    template = fake_prefix(tmp_path, """
if [ "$1" = wineboot ]; then
  echo x >>"$0.makings"
  mkdir -p "$WINEPREFIX/drive_c" "$WINEPREFIX/dosdevices"
  ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
  echo made >"$WINEPREFIX/system.reg"
  echo program >"$WINEPREFIX/drive_c/kernel32.dll"
fi
exit 0
""")
    first, second = tmp_path / "one" / "win64", tmp_path / "two" / "win64"
    (second.parent / ".win64.copying").mkdir(parents=True)
    (second / "drive_c").mkdir(parents=True)
    template.copy_to(first)
    template.copy_to(second)
    for copy in (first, second):
        assert (copy / "system.reg").read_text() == "made\n"
        assert (copy / "dosdevices" / "c:").readlink() == Path("../drive_c")
        assert (copy / "drive_c" / "kernel32.dll").samefile(template.drive_c / "kernel32.dll")
        assert not (copy / "system.reg").samefile(template.path / "system.reg")
    assert (tmp_path / "wine.makings").read_text() == "x\n"
    assert sorted(p.name for p in second.parent.iterdir()) == ["win64"]
