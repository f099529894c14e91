"""The demo's run report: one launcher run as a self-contained HTML page,
what happened on an SVG timeline (tooling/reports/timeline.py) and as a table.

    run_page.write_report(run, pose, bits, path)
"""

from __future__ import annotations

import html
from pathlib import Path

from tooling.reports import account
from tooling.reports.page import page, section
from tooling.reports.timeline import legend
from tooling.wine.events import Run
from tooling.wine.poses import Pose


def write_report(run: Run, pose: Pose, bits: int, path: Path, title: str | None = None,
                 held_to: tuple[str, list[str]] | None = None) -> Path:
    """Writes the run's page to `path` (its folder made if needed); see
    page.section for `held_to`."""
    w = pose.windows
    title = title or f"Launcher.exe, {bits}-bit build, posing as {pose.title}"
    about = (f'<p>Wine version <code>{html.escape(w.wine_version)}</code>; ProductName '
             f'"{html.escape(w.product_name)}", CurrentBuildNumber {html.escape(w.build_number)}, '
             f'ProductType {html.escape(w.product_type)}; SysWOW64 '
             f'{"present" if pose.syswow64 else "absent"}. Expected: {html.escape(pose.label)}, '
             f'{html.escape(account.expected(pose))}.</p>')
    body = about + legend(with_file_list=bool(run.records("held"))) + section(
        run, bits, pose, "What happened", events_open=True, held_to=held_to)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(page(title, body), encoding="utf-8")
    return path


