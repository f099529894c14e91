"""The drive model's timing, in virtual time: each row is a sequence of
reads, each arriving at a time of the virtual clock, and when each is
served, and what it paid for."""

from __future__ import annotations

import pytest

from drive.model import Drive, Figures

# Round figures, so that each row's times can be read off by eye:
# 1 MB/s, 0.1 s a seek, 1 s to spin up, stopped after 5 s idle.
FIGURES = Figures("test", rate=1e6, seek_s=0.1, spin_up_s=1.0, idle_s=5.0)
MB = 1_000_000


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self) -> float:
        return self.now


# (arrival, file, offset, size) -> (start, end, spin_up, seek)
CASES = {
    "first read spins up and seeks": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
    ],
    "the next bytes follow on": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((2.1, "a", MB, MB), (2.1, 3.1, False, False)),
    ],
    "a gap is a seek": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((2.1, "a", 2 * MB, MB), (2.1, 3.2, False, True)),
    ],
    "going back is a seek": [
        ((0.0, "a", MB, MB), (0.0, 2.1, True, True)),
        ((2.1, "a", 0, MB), (2.1, 3.2, False, True)),
    ],
    "another file at the same offset is a seek": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((2.1, "b", MB, MB), (2.1, 3.2, False, True)),
    ],
    "a read that comes while the drive is busy waits for it": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((0.5, "a", MB, MB), (2.1, 3.1, False, False)),
        ((0.6, "b", 0, MB), (3.1, 4.2, False, True)),
    ],
    "idle just under the limit keeps it spinning": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((7.09, "a", MB, MB), (7.09, 8.09, False, False)),
    ],
    "idle past the limit stops it, and the head stays": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((7.2, "a", MB, MB), (7.2, 9.2, True, False)),
    ],
    "idle is counted from when the last read ended, not began": [
        ((0.0, "a", 0, 4 * MB), (0.0, 5.1, True, True)),
        ((9.0, "a", 4 * MB, MB), (9.0, 10.0, False, False)),
    ],
    "an empty read still seeks": [
        ((0.0, "a", 0, MB), (0.0, 2.1, True, True)),
        ((2.1, "b", 0, 0), (2.1, 2.2, False, True)),
    ],
}


@pytest.mark.parametrize("reads", CASES.values(), ids=CASES.keys())
def test_each_read_is_served_when_the_drive_can(reads):
    clock = Clock()
    drive = Drive(FIGURES, clock)
    for (arrival, file, offset, size), (start, end, spin_up, seek) in reads:
        clock.now = arrival
        served = drive.read(file, offset, size)
        assert (served.arrived, served.spin_up, served.seek) == (arrival, spin_up, seek)
        assert (served.start, served.end) == (pytest.approx(start), pytest.approx(end))


def test_when_the_drive_will_have_stopped():
    clock = Clock()
    drive = Drive(FIGURES, clock)
    assert drive.idle_at() is None
    drive.read("a", 0, MB)
    assert drive.idle_at() == pytest.approx(7.1)

