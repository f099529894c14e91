"""Runs a plan of stand-in stages in a program of its own, as `python3 -m
tooling test` runs the real one, for the runner's tests:

    python3 -m tests.tooling.stages.plans PLAN.json

PLAN.json: {"root": DIR, "cores": N, "wineserver": PATH or null,
            "steps": [STAGE, or [STAGE, ...] side by side], "setup": [STAGE, ...],
            "beside": {"stage": STAGE, "heading": ..., "log": ...} or null,
            "rows": [[NAME, SECONDS, STATUS], ...], "before_s": SECONDS}
STAGE: {"name": ..., "argv": [...], "limit_s": SECONDS, "needs": [NAME, ...]}
"""

from __future__ import annotations

import json
import sys
from pathlib import Path

from tooling import errors, stages


def stage(described: dict) -> stages.Stage:
    return stages.Stage(described["name"], tuple(described["argv"]), described["limit_s"],
                        tuple(described.get("needs", ())))


def plan(described: dict) -> stages.Plan:
    steps = tuple(stages.Together(tuple(map(stage, step))) if isinstance(step, list) else stage(step)
                  for step in described["steps"])
    beside = described.get("beside")
    return stages.Plan(steps, setup=tuple(map(stage, described.get("setup", ()))),
                       beside=beside and stages.Beside(stage(beside["stage"]), beside["heading"],
                                                       beside["log"]))


def main() -> int:
    described = json.loads(Path(sys.argv[1]).read_text())
    return stages.run(plan(described), root=Path(described["root"]), cores=described["cores"],
                      rows=[tuple(row) for row in described.get("rows", ())],
                      before_s=described.get("before_s", 0.0),
                      wineserver=described.get("wineserver"))


if __name__ == "__main__":
    sys.exit(errors.main("plans", main))
