"""The launcher's plans, as its own run sequence carries them out on the fake
platform (plan_matrix --json, built by the host preset): for every edition
label and bitness, the probe, the programs started and the setup program.
The demo, the benchmark, the run report, the evidence page and the disc
check read the plans from here rather than writing them out again; so too
the probe's waits, the launcher's own, and the sample Windows each label's
plans were run on, which the Windows poses under Wine are.

    plan = matrix.plan_for("WIN11", 64)   # plan.tool == "res\\Drassil.exe"
    matrix.WAIT_AFTER_ATTEMPT_MS[2]       # the wait after the second attempt
    matrix.system_for("WIN11").build_number
"""

from __future__ import annotations

import functools
import json
from collections.abc import Iterator, Mapping
from dataclasses import dataclass
from pathlib import Path

from tooling import processes
from tooling.plans import host

PLAN_MATRIX = host.program("plan_matrix")


@dataclass(frozen=True)
class Starts:
    """A program a run starts, in one window mode, and how often."""
    program: str
    mode: str  # "normal" or "minimized"
    fewest: int
    most: int


@dataclass(frozen=True)
class Plan:
    label: str
    bits: int            # 64: SysWOW64 is a folder; 32: there is none
    tool: str | None     # the board-model tool; None: the driver probe
    starts: tuple[Starts, ...]
    setup: str
    best_ms: int
    worst_ms: int
    worst_resumed_ms: int | None  # None: a failed setup start is fatal

    def programs(self) -> list[str]:
        """Every program the plan may start, by its path on the disc."""
        return [s.program for s in self.starts]


@dataclass(frozen=True)
class System:
    """The sample Windows a label's plans were run on, one a label, which the
    classifier names with it: what Ostrel.dll reports and the registry
    values the launcher reads (None: not there)."""
    label: str
    platform_id: int
    major: int
    minor: int
    build_9x: int        # GetBuildNumber's packed form, as Windows 9x gives it
    product_type: str | None
    current_version: str | None
    product_name: str | None
    build_number: str | None


def parse(text: str) -> list[Plan]:
    return [Plan(row["label"], row["bits"], row["tool"] if row["probe"] == "tool" else None,
                 tuple(Starts(s["program"], s["mode"], s["fewest"], s["most"])
                       for s in row["starts"]),
                 row["setup"], row["best_ms"], row["worst_ms"], row["worst_resumed_ms"])
            for row in json.loads(text)["rows"]]


@functools.cache
def _json(program: Path) -> str:
    if not program.is_file():
        raise FileNotFoundError(host.not_built(program))
    return processes.run([str(program), "--json"], timeout=120).stdout


@functools.cache
def load(program: Path = PLAN_MATRIX) -> tuple[Plan, ...]:
    """Every plan; FileNotFoundError when plan_matrix isn't built."""
    return tuple(parse(_json(program)))


def plan_for(label: str, bits: int, program: Path = PLAN_MATRIX) -> Plan:
    found = [p for p in load(program) if p.label == label and p.bits == bits]
    if not found:
        raise KeyError(f"no plan for {label} {bits}-bit")
    return found[0]


@functools.cache
def waits(program: Path = PLAN_MATRIX) -> dict[int, int]:
    """The probes' waits after a failed attempt, in ms, by the attempt (1,
    2): the launcher's own; FileNotFoundError when plan_matrix isn't built."""
    return dict(enumerate(json.loads(_json(program))["wait_after_attempt_ms"], start=1))


@functools.cache
def systems(program: Path = PLAN_MATRIX) -> tuple[System, ...]:
    """Every label's sample Windows; FileNotFoundError when plan_matrix
    isn't built."""
    return tuple(System(**system) for system in json.loads(_json(program))["systems"])


def system_for(label: str, program: Path = PLAN_MATRIX) -> System:
    found = [s for s in systems(program) if s.label == label]
    if not found:
        raise KeyError(f"no sample system for {label}")
    return found[0]


class _Waits(Mapping[int, int]):
    """waits() of the host build's plan_matrix, asked at the first look, so
    importing this needs no build."""

    def __getitem__(self, attempt: int) -> int:
        return waits()[attempt]

    def __iter__(self) -> Iterator[int]:
        return iter(waits())

    def __len__(self) -> int:
        return len(waits())


# The probes' fixed waits after a failed first and second attempt.
WAIT_AFTER_ATTEMPT_MS: Mapping[int, int] = _Waits()
