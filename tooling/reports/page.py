"""The HTML around a run's timeline, shared by the demo's run report and the
release's evidence page: the style, a run's section (its facts, timeline
and table of events) and the page itself. The timelines and their legend
are drawn by the preview's own drawing (tooling/reports/timeline.py)."""

from __future__ import annotations

import html

from tooling.reports import account, file_list_row
from tooling.reports import prediction as predictions
from tooling.reports.timeline import build_timeline, svg
from tooling.wine.events import Run
from tooling.wine.poses import Pose


STYLE = """
body { font-family: sans-serif; margin: 24px; color: #222; max-width: 1200px; }
h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 28px; } h3 { font-size: 15px; }
table { border-collapse: collapse; margin: 8px 0; }
td, th { border: 1px solid #ccc; padding: 3px 8px; text-align: left; vertical-align: top; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
.note { color: #555; font-size: 13px; }
.legend span { display: inline-block; margin-right: 14px; font-size: 12px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px;
            vertical-align: middle; }
code { background: #f2f2f2; padding: 0 3px; }
.beside { display: flex; flex-wrap: wrap; gap: 16px; }
.beside h4 { font-size: 13px; margin: 4px 0; }
"""


def section(run: Run, bits: int, pose: Pose | None, heading: str, level: int = 2,
            events_open: bool = False, prediction: str = "", branch: dict | None = None,
            held_to: tuple[str, list[str]] | None = None) -> str:
    """A heading, the SVG timeline and the table of events of one run, with
    what LauncherPreview.exe predicted for it, if it was asked: its summary
    and, beside the run's timeline, the branch the run is held to. The run
    is judged by the plan for `pose`, or by `held_to`: what it was held to,
    and where it did otherwise."""
    timeline = build_timeline(run, bits, pose)
    held = file_list_row.held_files(run, timeline)
    file_list_row.draw(timeline, held)
    rows = "".join(f'<tr><td class="num">{t - timeline.origin_ms:.0f}</td>'
                   f'<td>{html.escape(text)}</td></tr>'
                   for t, text in sorted(account.timeline(run)
                                         + file_list_row.rows(held, timeline.origin_ms)))
    setups = [r for r in run.starts if r.get("role") == "setup"]
    setup = (f'{html.escape(setups[0]["name"])}, '
             f'{float(setups[0]["created"]) - timeline.origin_ms:.0f} ms after time zero'
             if setups else "none started")
    facts = [("LauncherPreview predicted", html.escape(prediction))] if prediction else []
    facts += [("setup program", setup),
             ("tool starts", str(sum(r.get("role") == "tool" for r in run.starts))),
             ("exit code", "none (killed)" if run.exit_code is None else str(run.exit_code))]
    if held:
        facts.append(("listed files", html.escape(file_list_row.summary(held))))
    facts += [("message box", html.escape(text)) for text in run.box_texts]
    if held_to is not None:
        facts.append(("held to " + html.escape(held_to[0]),
                      "as it should" if not held_to[1]
                      else "NO: " + html.escape("; ".join(held_to[1]))))
    elif pose is not None:
        problems = account.problems(run, pose)
        facts.append(("as expected for " + html.escape(pose.label),
                      "yes" if not problems else "NO: " + html.escape("; ".join(problems))))
    return "\n".join([
        f'<section class="run" data-bits="{bits}" data-exit-code="{run.exit_code}">',
        f'<h{level}>{html.escape(heading)}</h{level}>',
        "<table>" + "".join(f"<tr><th>{k}</th><td>{v}</td></tr>" for k, v in facts) + "</table>",
        *[f'<p class="note">{html.escape(note)}</p>' for note in timeline.notes],
        svg(timeline) if branch is None else beside(timeline, branch),
        file_list_row.table(held) if held else "",
        f'<details{" open" if events_open else ""}><summary>Events (ms after time zero: '
        f'{html.escape(timeline.origin_text)})'
        f'</summary><table>{rows}</table></details>',
        "</section>",
    ])


def beside(timeline, branch: dict) -> str:
    """The run's timeline and the predicted branch's, side by side."""
    width = 560
    return "\n".join([
        '<div class="beside">',
        f'<div><h4>the run</h4>{svg(timeline, width)}</div>',
        f'<div><h4>LauncherPreview.exe: {html.escape(branch["title"])} (virtual time)</h4>'
        f'{svg(predictions.timeline(branch), width, source="prediction")}</div>',
        "</div>"])


def page(title: str, body: str, style: str = STYLE) -> str:
    return (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">'
            f'<title>{html.escape(title)}</title><style>{style}</style></head>\n'
            f'<body>\n<h1>{html.escape(title)}</h1>\n{body}\n</body></html>\n')


