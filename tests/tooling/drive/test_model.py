"""The drive model's timing, in virtual time: each row is a sequence of
reads, each arriving at a time of the virtual clock, and when each is
served, and what it paid for."""

from __future__ import annotations

import pytest

from tooling.drive.model import SECTOR, Drive, Figures

# Round figures, so that each row's times can be read off by eye: 1000
# sectors a second, 0.1 s a seek, 1 s to spin up, stopped after 5 s idle, a
# buffer of 64 sectors.
FIGURES = Figures("test", rate=1000 * SECTOR, seek_s=0.1, spin_up_s=1.0, idle_s=5.0,
                  buffer=64 * SECTOR)
K = 1000 * SECTOR  # a second's worth


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self) -> float:
        return self.now


FIRST = ((0.0, "a", 0, K), (0.0, 2.1, True, True))
# (arrival, file, offset, size) -> (start, end, spin_up, seek)
CASES = {
    "first read spins up and seeks": [FIRST],
    "the next bytes follow on": [FIRST, ((2.1, "a", K, K), (2.1, 3.1, False, False))],
    "a gap is a seek": [FIRST, ((2.1, "a", 2 * K, K), (2.1, 3.2, False, True))],
    "going back past the buffer is a seek": [
        FIRST, ((2.1, "a", K - 65 * SECTOR, SECTOR), (2.1, 2.201, False, True))],
    "another file at the same offset is a seek": [
        FIRST, ((2.1, "b", 0, K), (2.1, 3.2, False, True))],
    "whole sectors are read": [
        ((0.0, "a", SECTOR - 1, 2), (0.0, 1.102, True, True))],
    "within the buffer costs nothing": [
        ((0.0, "a", 0, 96), (0.0, 1.101, True, True)),
        ((1.2, "a", 128, 264), (1.2, 1.2, False, False)),
        ((1.3, "a", 376, 440), (1.3, 1.3, False, False))],
    "from within the buffer it reads on without a seek": [
        FIRST, ((2.1, "a", K - 10 * SECTOR, 20 * SECTOR), (2.1, 2.11, False, False))],
    "a read that comes while the drive is busy waits for it": [
        FIRST,
        ((0.5, "a", K, K), (2.1, 3.1, False, False)),
        ((0.6, "b", 0, K), (3.1, 4.2, False, True))],
    "idle just under the limit keeps it spinning": [
        FIRST, ((7.09, "a", K, K), (7.09, 8.09, False, False))],
    "idle past the limit stops it, and the head stays": [
        FIRST, ((7.2, "a", K, K), (7.2, 9.2, True, False))],
    "idle is counted from when the last read ended, not began": [
        ((0.0, "a", 0, 4 * K), (0.0, 5.1, True, True)),
        ((9.0, "a", 4 * K, K), (9.0, 10.0, False, False))],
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


def test_spun_down_it_spins_up_at_the_next_read():
    clock = Clock()
    drive = Drive(FIGURES, clock)
    drive.read("a", 0, K)
    clock.now = 2.5
    drive.spin_down()
    served = drive.read("a", K, K)
    assert (served.spin_up, served.seek, served.end) == (True, False, pytest.approx(4.5))
