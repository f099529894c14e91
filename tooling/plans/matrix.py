"""The launcher's plans, as its own run sequence carries them out on the fake
platform (plan_matrix --json, built by the host preset): for every edition
label and bitness, the probe, the programs started and the setup program.
The demo, the benchmark, the run report, the evidence page and the disc
check read the plans from here rather than writing them out again.

    plan = matrix.plan_for("WIN11", 64)   # plan.tool == "res\\Drassil.exe"
"""

from __future__ import annotations

import functools
import json
from dataclasses import dataclass
from pathlib import Path

from tooling import processes
from tooling.plans import host

PLAN_MATRIX = host.program("plan_matrix")
# The probes' fixed waits after a failed first and second attempt.
WAIT_AFTER_ATTEMPT_MS = {1: 1000, 2: 2000}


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


def parse(text: str) -> list[Plan]:
    return [Plan(row["label"], row["bits"], row["tool"] if row["probe"] == "tool" else None,
                 tuple(Starts(s["program"], s["mode"], s["fewest"], s["most"])
                       for s in row["starts"]),
                 row["setup"], row["best_ms"], row["worst_ms"], row["worst_resumed_ms"])
            for row in json.loads(text)["rows"]]


@functools.cache
def load(program: Path = PLAN_MATRIX) -> tuple[Plan, ...]:
    """Every plan; FileNotFoundError when plan_matrix isn't built."""
    if not program.is_file():
        raise FileNotFoundError(host.not_built(program))
    return tuple(parse(processes.run([str(program), "--json"], timeout=120).stdout))


def plan_for(label: str, bits: int, program: Path = PLAN_MATRIX) -> Plan:
    found = [p for p in load(program) if p.label == label and p.bits == bits]
    if not found:
        raise KeyError(f"no plan for {label} {bits}-bit")
    return found[0]
