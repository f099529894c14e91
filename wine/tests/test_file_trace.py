"""The launcher's holds of its listed files, read from Wine's trace of a run
(lines as Wine 8 prints them with wine/file_trace.py's WINEDEBUG)."""

import pytest

from wine import events, file_trace

# From a run of the 32-bit launcher under WOW64: WinIo.dll held, hashed and
# loaded, then the handle it had returned for the service manager's pipe,
# whose reads are no hash.
WINIO_THEN_PIPE = r"""
1892.136:0150:0154:trace:file:CreateFileW L"D:\\WinIo.dll" GENERIC_READ FILE_SHARE_READ  creation 3 attributes 0x8000000
1892.136:0150:0154:trace:file:RtlDosPathNameToNtPathName_U_WithStatus (L"D:\\WinIo.dll",7F31F26C,00000000,00000000)
1892.139:0150:0154:trace:file:CreateFileW returning 00000088
1892.424:0150:0154:trace:file:ReadFile 00000088 05CA5A78 262144 7F31F33C 00000000
1892.424:0150:0154:trace:file:NtReadFile (0x88,(nil),(nil),(nil),0x7f31f2d8,0x5ca5a78,0x00040000,(nil),(nil))
1892.426:0150:0154:trace:file:ReadFile 00000088 05CA5A78 262144 7F31F33C 00000000
1892.448:0150:0154:trace:loaddll:build_module Loaded L"D:\\WinIo.dll" at 03B60000: native
1892.524:0150:0154:trace:file:CreateFileW L"\\\\.\\pipe\\svcctl" GENERIC_READ GENERIC_WRITE  creation 3 attributes 0x40000000
1892.768:0150:0154:trace:file:CreateFileW returning 00000088
1892.963:0150:0154:trace:file:ReadFile 00000088 05CA5A78 262144 7F31F2BC 00000000
"""

# A 64-bit launcher that hashes on a worker thread (0160): the setup program
# held by the main thread, read by the worker while the main thread opens
# another file; then a listed file opened as no hold is (others may write),
# one that could not be opened, and a started program's own log.
WORKER_AND_OTHERS = r"""
2001.000:0100:0104:trace:file:CreateFileW L"D:\\Kestrin_64.exe" GENERIC_READ FILE_SHARE_READ  creation 3 attributes 0x8000000
2001.002:0100:0104:trace:file:CreateFileW returning 0000000000000034
2001.010:0100:0160:trace:file:ReadFile 0000000000000034 0000000005A70000 4194304 000000000021F33C 0000000000000000
2001.011:0100:0104:trace:file:CreateFileW L"D:\\res\\Drassil.exe" GENERIC_READ FILE_SHARE_READ FILE_SHARE_WRITE FILE_SHARE_DELETE  creation 3 attributes 0x80
2001.030:0100:0160:trace:file:ReadFile 0000000000000034 0000000005A70000 4194304 000000000021F33C 0000000000000000
2001.031:0100:0104:trace:file:CreateFileW returning 0000000000000038
2001.032:0100:0104:trace:file:ReadFile 0000000000000038 0000000005A70000 4096 000000000021F33C 0000000000000000
2001.040:0100:0104:trace:file:CreateFileW L"d:\\res\\quorvel.exe" GENERIC_READ FILE_SHARE_READ  creation 3 attributes 0x8000000
2001.041:0100:0104:trace:file:CreateFileW returning FFFFFFFFFFFFFFFF
2002.500:0110:0114:trace:file:CreateFileW L"Z:\\work\\build\\demo\\events.log" FILE_SHARE_READ FILE_SHARE_WRITE FILE_SHARE_DELETE  creation 4 attributes 0x80
2002.501:0110:0114:trace:file:CreateFileW returning 0000000000000044
2002.600:0110:0114:trace:loaddll:build_module Loaded L"D:\\Kestrin_64.exe" at 0000000140000000: native
"""

CLOCK = file_trace.TickClock(offset_ms=1000.0, ticks_ms=2_000_000.0)


def traced(text: str, clock: file_trace.TickClock = CLOCK):
    lines, _ = file_trace.split(text.strip("\n"))
    return file_trace.holds(clock.parse(lines))


def test_a_hold_its_hash_and_its_load():
    (hold,), loads = traced(WINIO_THEN_PIPE)
    assert (hold.name, hold.path, hold.pid, hold.tid) == ("WinIo.dll", "D:\\WinIo.dll", 0x150, 0x154)
    assert hold.held_ms == 1000.0 + 1892136
    # The pipe's read, on the same handle number once the hold was closed, is no hash.
    assert hold.reads == [(1000.0 + 1892424, 0x154), (1000.0 + 1892426, 0x154)]
    assert loads == [(1000.0 + 1892448, 0x150, "D:\\WinIo.dll")]


def test_a_hash_on_another_thread_and_opens_that_are_no_holds():
    found, loads = traced(WORKER_AND_OTHERS)
    assert [(h.name, h.tid, h.reads) for h in found] == [
        ("Kestrin_64.exe", 0x104, [(1000.0 + 2001010, 0x160), (1000.0 + 2001030, 0x160)])]
    assert loads == [(1000.0 + 2002600, 0x110, "D:\\Kestrin_64.exe")]


def test_the_log_lines_read_back_as_records():
    found, loads = traced(WINIO_THEN_PIPE + WORKER_AND_OTHERS)
    records = events.log_records(file_trace.log_lines(found, loads))
    held = [r for r in records if r["ev"] == "held"]
    assert [(r["name"], r["pid"], r["hash_start"], r["hash_end"], r["reads"], r["hash_tids"])
            for r in held] == [
        ("WinIo.dll", "336", "1893424.000", "1893426.000", "2", "340"),
        ("Kestrin_64.exe", "256", "2002010.000", "2002030.000", "2", "352")]
    assert [(r["ev"], r["name"], r["t"]) for r in records if r["ev"] == "loaded"] == [
        ("loaded", "WinIo.dll", "1893448.000"), ("loaded", "Kestrin_64.exe", "2003600.000")]


def test_a_hold_never_read_has_no_hash():
    (hold,), _ = traced(WINIO_THEN_PIPE.split("1892.424")[0])
    (record,) = events.log_records(file_trace.log_lines([hold], []))
    assert (record["hash_start"], record["hash_end"], record["reads"], record["hash_tids"]) == (
        "-", "-", "0", "-")


@pytest.mark.parametrize("ticks_now,expected", [
    (2_000_000.0, 1892136.0),                        # no wrap
    (file_trace.TICK_WRAP_MS + 5_000.0, file_trace.TICK_WRAP_MS + 1892136.0),  # wrapped since
])
def test_ticks_are_read_near_the_clocks(ticks_now, expected):
    (hold,), _ = traced(WINIO_THEN_PIPE, file_trace.TickClock(0.0, ticks_now))
    assert hold.held_ms == expected


def test_what_wine_printed_besides_the_trace_stays_as_it_was():
    output = ("1892.136:0150:0154:trace:file:ReadFile 00000088 0 1 0 0\n"
              "1892.200:0150:0154:err:module:import_dll Library X.dll not found\n"
              "wine: could not load kernel32.dll, status c0000135\n")
    trace, rest = file_trace.split(output)
    assert trace == ["1892.136:0150:0154:trace:file:ReadFile 00000088 0 1 0 0"]
    assert rest == ("err:module:import_dll Library X.dll not found\n"
                    "wine: could not load kernel32.dll, status c0000135\n")
