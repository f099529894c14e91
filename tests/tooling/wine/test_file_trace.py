"""The launcher's holds of its listed files, read from Wine's trace of a run
(lines as Wine 8 prints them with tooling/wine/file_trace.py's WINEDEBUG)."""

import pytest

from tooling.wine import events, file_trace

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

# From a run of the 32-bit launcher under WOW64 (scripts/demo.sh): each
# listed file held from the volume's root, opened by CreateFileW, down
# through res by NtCreateFile relative to the folder held above it, each
# entry asked what it is; its hash read on the worker thread (0164). The
# root's handle 6C comes back for Kestrin_64.exe's path, WinIo.dll's 70 for
# Kestrin_64.exe itself.
FROM_THE_ROOT = r"""
7600.689:015c:0160:trace:file:CreateFileW L"D:\\" FILE_SHARE_READ FILE_SHARE_WRITE  creation 3 attributes 0x2200000
7600.689:015c:0160:trace:file:NtCreateFile handle=0x7f31f6c8 access=001000a0 name=L"\\??\\D:\\" objattr=00000040 root=(nil) sec=(nil) io=0x7f31f6d4 alloc_size=(nil) attr=00000000 sharing=00000003 disp=1 options=00004020 ea=(nil).0x00000000
7600.693:015c:0160:trace:file:CreateFileW returning 0000006C
7600.694:015c:0160:trace:file:NtQueryInformationFile (0x6c,0x7f31f6f8,0x7f31f740,0x00000008,0x00000023)
7600.694:015c:0160:trace:file:NtCreateFile handle=0x7f31f6bc access=00120089 name=L"WinIo.dll" objattr=00000040 root=0x6c sec=(nil) io=0x7f31f6c8 alloc_size=(nil) attr=00000000 sharing=00000001 disp=1 options=00200024 ea=(nil).0x00000000
7600.694:015c:0160:trace:file:nt_to_unix_file_name L"WinIo.dll" -> "./WinIo.dll"
7600.696:015c:0160:trace:file:NtQueryInformationFile (0x70,0x7f31f6f8,0x7f31f740,0x00000008,0x00000023)
7600.696:015c:0160:trace:file:NtQueryInformationFile (0x70,0x7f31f7d0,0x7f31f7d8,0x00000018,0x00000005)
7600.699:015c:0164:trace:file:NtSetInformationFile (0x70,0x516fd50,0x516fd48,0x00000008,0x0000000e)
7600.709:015c:0164:trace:file:ReadFile 00000070 04E50020 1048576 0516FDC8 00000000
7600.709:015c:0164:trace:file:NtReadFile (0x70,(nil),(nil),(nil),0x516fd68,0x4e50020,0x00100000,(nil),(nil))
7600.711:015c:0164:trace:file:ReadFile 00000070 04E50020 1048576 0516FDC8 00000000
7601.139:015c:0160:trace:file:NtCreateFile handle=0x7f31ee84 access=80100000 name=L"\\??\\D:\\WinIo.dll" objattr=00000040 root=(nil) sec=(nil) io=0x7f31ee90 alloc_size=(nil) attr=00000000 sharing=00000005 disp=1 options=00000060 ea=(nil).0x00000000
7601.142:015c:0160:trace:loaddll:build_module Loaded L"D:\\WinIo.dll" at 040F0000: native
7601.202:015c:0160:trace:file:CreateFileW L"D:\\" FILE_SHARE_READ FILE_SHARE_WRITE  creation 3 attributes 0x2200000
7601.202:015c:0160:trace:file:NtCreateFile handle=0x7f31ef78 access=001000a0 name=L"\\??\\D:\\" objattr=00000040 root=(nil) sec=(nil) io=0x7f31ef84 alloc_size=(nil) attr=00000000 sharing=00000003 disp=1 options=00004020 ea=(nil).0x00000000
7601.208:015c:0160:trace:file:CreateFileW returning 0000006C
7601.208:015c:0160:trace:file:NtQueryInformationFile (0x6c,0x7f31efa8,0x7f31eff0,0x00000008,0x00000023)
7601.209:015c:0160:trace:file:NtCreateFile handle=0x7f31ef6c access=00120089 name=L"Kestrin_64.exe" objattr=00000040 root=0x6c sec=(nil) io=0x7f31ef78 alloc_size=(nil) attr=00000000 sharing=00000001 disp=1 options=00200024 ea=(nil).0x00000000
7601.209:015c:0160:trace:file:NtQueryInformationFile (0x70,0x7f31efa8,0x7f31eff0,0x00000008,0x00000023)
7601.209:015c:0160:trace:file:NtQueryInformationFile (0x70,0x7f31f080,0x7f31f088,0x00000018,0x00000005)
7601.209:015c:0160:trace:file:CreateFileW L"D:\\" FILE_SHARE_READ FILE_SHARE_WRITE  creation 3 attributes 0x2200000
7601.209:015c:0160:trace:file:NtCreateFile handle=0x7f31ef78 access=001000a0 name=L"\\??\\D:\\" objattr=00000040 root=(nil) sec=(nil) io=0x7f31ef84 alloc_size=(nil) attr=00000000 sharing=00000003 disp=1 options=00004020 ea=(nil).0x00000000
7601.210:015c:0160:trace:file:CreateFileW returning 00000074
7601.210:015c:0160:trace:file:NtQueryInformationFile (0x74,0x7f31efa8,0x7f31eff0,0x00000008,0x00000023)
7601.210:015c:0160:trace:file:NtCreateFile handle=0x7f31ef6c access=001000a0 name=L"res" objattr=00000040 root=0x74 sec=(nil) io=0x7f31ef78 alloc_size=(nil) attr=00000000 sharing=00000003 disp=1 options=00200020 ea=(nil).0x00000000
7601.210:015c:0160:trace:file:NtQueryInformationFile (0x78,0x7f31efa8,0x7f31eff0,0x00000008,0x00000023)
7601.210:015c:0160:trace:file:NtCreateFile handle=0x7f31ef6c access=00120089 name=L"Drassil.exe" objattr=00000040 root=0x78 sec=(nil) io=0x7f31ef78 alloc_size=(nil) attr=00000000 sharing=00000001 disp=1 options=00200024 ea=(nil).0x00000000
7601.211:015c:0160:trace:file:NtQueryInformationFile (0x7c,0x7f31efa8,0x7f31eff0,0x00000008,0x00000023)
7601.212:015c:0164:trace:file:ReadFile 0000007C 03DA0020 1048576 0516FDC8 00000000
7601.212:015c:0164:trace:file:ReadFile 0000007C 03DA0020 1048576 0516FDC8 00000000
7601.700:015c:0164:trace:file:ReadFile 00000070 03DA0020 1048576 0516FDC8 00000000
7601.709:015c:0164:trace:file:ReadFile 00000070 03DA0020 1048576 0516FDC8 00000000
7601.710:016c:0170:trace:loaddll:build_module Loaded L"D:\\res\\Drassil.exe" at 00400000: native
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


def test_holds_made_from_the_volumes_root_and_hashed_on_the_worker():
    found, loads = traced(FROM_THE_ROOT)
    worker = 0x164
    assert [(h.name, h.path, h.tid, h.held_ms - 1000.0, [(ms - 1000.0, t) for ms, t in h.reads])
            for h in found] == [
        ("WinIo.dll", "D:\\WinIo.dll", 0x160, 7600694, [(7600709, worker), (7600711, worker)]),
        ("Kestrin_64.exe", "D:\\Kestrin_64.exe", 0x160, 7601209,
         [(7601700, worker), (7601709, worker)]),
        ("res\\Drassil.exe", "D:\\res\\Drassil.exe", 0x160, 7601210,
         [(7601212, worker), (7601212, worker)])]
    assert [(path, pid) for _, pid, path in loads] == [
        ("D:\\WinIo.dll", 0x15C), ("D:\\res\\Drassil.exe", 0x16C)]


def with_drassil_open(old: str, new: str) -> str:
    """FROM_THE_ROOT with res\\Drassil.exe's open changed."""
    lines = FROM_THE_ROOT.split("\n")
    (at,) = [i for i, line in enumerate(lines)
             if "NtCreateFile" in line and 'L"Drassil.exe"' in line]
    assert old in lines[at]
    lines[at] = lines[at].replace(old, new)
    return "\n".join(lines)


@pytest.mark.parametrize("trace", [
    # Others may write it, or the launcher may write it or its attributes.
    with_drassil_open("sharing=00000001", "sharing=00000003"),
    with_drassil_open("access=00120089", "access=40120089"),
    with_drassil_open("access=00120089", "access=00120189"),
    # Relative to a handle whose path the trace never showed.
    with_drassil_open("root=0x78", "root=0x99"),
    # It failed: nothing asked about it before the thread's next open, whose
    # handle is no hold's.
    FROM_THE_ROOT.replace(
        "7601.211:015c:0160:trace:file:NtQueryInformationFile (0x7c,",
        '7601.211:015c:0160:trace:file:CreateFileW L"D:\\\\Readme.txt" GENERIC_READ '
        "FILE_SHARE_READ  creation 3 attributes 0x80\n"
        "7601.211:015c:0160:trace:file:CreateFileW returning 0000007C\n"
        "7601.211:015c:0160:trace:file:NtQueryInformationFile (0x7c,"),
], ids=["others-write", "writes", "writes-attributes", "unknown-folder", "failed"])
def test_relative_opens_that_are_no_holds(trace):
    found, _ = traced(trace)
    assert [h.name for h in found] == ["WinIo.dll", "Kestrin_64.exe"]
