"""Opens a page of ours in headless Chromium (Debian's `chromium`): its DOM
after scripts ran, what a probe script measured of its SVG timelines, and a
screenshot. For the page tests; nothing here goes on a disc.

    python3 -m tooling screenshot PAGE.html SHOT.png [ID]   # from the element ID on
"""

from __future__ import annotations

import html
import json
import re
import shutil
import tempfile
from pathlib import Path

from tooling import processes
from tooling import errors

CHROMIUM = "chromium"
# No network, no first-run work, no sandbox (root in a container), a
# profile of its own for every start.
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--mute-audio"]
TIMEOUT_S = 120

# Measures every timeline as laid out: where each mark's line, each wait's
# bars and each span's bar are, in pixels from the SVG's left edge, beside
# the numbers they carry.
PROBE = """
<script>
(function () {
  const found = [];
  for (const svg of document.querySelectorAll('svg.timeline')) {
    const box = svg.getBoundingClientRect();
    const d = svg.dataset;
    const t = {source: d.source, axisStartMs: +d.axisStartMs, pxPerMs: +d.pxPerMs, plotLeft: +d.plotLeft,
               width: box.width, height: box.height, waits: [], marks: [], spans: []};
    for (const g of svg.querySelectorAll('g.wait')) {
      const bar = g.querySelector('rect.wait-bar').getBoundingClientRect();
      const span = g.querySelector('rect.wait-span');
      t.waits.push({startMs: +g.dataset.startMs, waitMs: +g.dataset.waitMs,
                    spanMs: g.dataset.spanMs === '' ? null : +g.dataset.spanMs,
                    x: bar.left - box.left, width: bar.width, height: bar.height,
                    spanWidth: span ? span.getBoundingClientRect().width : null});
    }
    for (const g of svg.querySelectorAll('g.span')) {
      const bar = g.querySelector('rect.span-bar').getBoundingClientRect();
      t.spans.push({kind: g.dataset.kind, lane: g.dataset.lane, startMs: +g.dataset.startMs,
                    endMs: +g.dataset.endMs, x: bar.left - box.left, width: bar.width});
    }
    for (const g of svg.querySelectorAll('g.mark')) {
      const line = g.querySelector('line').getBoundingClientRect();
      t.marks.push({kind: g.dataset.kind, lane: g.dataset.lane, label: g.dataset.label,
                    ms: +g.dataset.ms, placed: g.dataset.placed === 'true',
                    x: line.left + line.width / 2 - box.left, height: line.height});
    }
    found.push(t);
  }
  const out = document.createElement('pre');
  out.id = 'render-probe';
  out.textContent = JSON.stringify(found);
  document.body.appendChild(out);
})();
</script>
"""


class NoPage(errors.EnvironmentProblem):
    """Chromium ran but left no page or picture behind."""


def available() -> bool:
    return shutil.which(CHROMIUM) is not None


def _run(args: list[str], page: Path) -> str:
    url = page.resolve().as_uri()
    with tempfile.TemporaryDirectory(prefix="chromium-profile-") as profile:
        return processes.run([CHROMIUM, *FLAGS, f"--user-data-dir={profile}", *args, url],
                             timeout=TIMEOUT_S).stdout


def dump_dom(page: Path) -> str:
    """The page's DOM, serialized after its scripts ran."""
    return _run(["--dump-dom"], page)


def measure(page: Path) -> tuple[str, list[dict]]:
    """The DOM of a copy of `page` with the probe script added at its end, and
    what the probe measured of each timeline."""
    with tempfile.TemporaryDirectory(prefix="page-") as folder:
        dom = dump_dom(_with_script(page, folder, PROBE))
    found = re.search(r'<pre id="render-probe">(.*?)</pre>', dom, re.S)
    if not found:
        raise NoPage(f"chromium ran no script in {page}")
    return dom, json.loads(html.unescape(found.group(1)))


def _with_script(page: Path, folder: str, script: str) -> Path:
    """A copy of `page` with `script` run at the end of its body."""
    copy = Path(folder) / page.name
    copy.write_text(page.read_text(encoding="utf-8").replace("</body>", script + "</body>"),
                    encoding="utf-8")
    return copy


def screenshot(page: Path, png: Path, width: int = 1200, height: int = 1400,
               start_at: str = "") -> Path:
    """The top of `page` in a window of that size; with `start_at`, of a copy
    without what comes before the element of that id (a long page's later
    part)."""
    png.parent.mkdir(parents=True, exist_ok=True)
    png.unlink(missing_ok=True)
    with tempfile.TemporaryDirectory(prefix="page-") as folder:
        if start_at:
            page = _with_script(page, folder, f"""<script>
              for (let e = document.getElementById({json.dumps(start_at)});
                   e && e !== document.body; e = e.parentElement) {{
                while (e.previousElementSibling) e.previousElementSibling.remove();
              }}</script>""")
        _run([f"--screenshot={png.resolve()}", f"--window-size={width},{height}"], page)
    if not png.is_file():
        raise NoPage(f"chromium wrote no screenshot to {png}")
    return png
