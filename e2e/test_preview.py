"""LauncherPreview.exe under Wine: for each of the demo's Windows poses, the
32-bit preview's prediction is what the shipped 32-bit launcher then does
in the same prefix, from the same disc as CD drive D:; and the preview
writes nothing, to the registry or to the disc's folder."""

from __future__ import annotations

import hashlib
from pathlib import Path

import pytest

from disc import layout
from wine import harness
from wine import prefix as wp
from wine.poses import POSES

pytestmark = pytest.mark.skipif(wp.wine32_problem() is not None,
                                reason=f"32-bit Windows programs can't run here: "
                                       f"{wp.wine32_problem()}")


@pytest.mark.parametrize("name", sorted(POSES))
def test_the_prediction_is_what_the_launcher_does(name, stage, work):
    pose = POSES[name]
    disc = layout.lay_out(work / "disc", layout.disc_files())
    prefix = stage.posed(pose, 32, disc)

    predicted = harness.preview(prefix, 32)
    run = harness.run_launcher(prefix, "D:\\Launcher.exe", disc, work / "events.log", {},
                               harness.reader_for(prefix.arch))

    assert (predicted["label"], predicted["bits"], predicted["outcome"]) == (
        pose.label, pose.bits, "runs_plan"), predicted
    plan = predicted["plan"]
    expected = [("tool", plan["tool_path"])] if plan["tool"] else []
    expected.append(("setup", plan["setup_path"]))
    started = [(r["role"], r["path"]) for r in run.starts]
    seen = (f"predicted {predicted}\nthe launcher: exit code {run.exit_code}, boxes "
            f"{run.box_texts}, log:\n{run.log}\nWine said:\n{run.wine_errors[-2000:]}")
    assert [(role, path.lower()) for role, path in started] == [
        (role, path.lower()) for role, path in expected], seen
    assert plan["tool_present"] == (True if plan["tool"] else None)
    assert plan["setup_present"] is True
    assert run.exit_code == 0 and not run.box_texts


def snapshot(prefix: wp.Prefix, folder: Path, into: Path) -> dict[str, str]:
    """The registry's two roots as exported, and every file of `folder`."""
    state = {}
    for root in ("HKLM", "HKCU"):
        export = into / f"{root}.reg"
        export.unlink(missing_ok=True)
        prefix.output(["reg", "export", root, wp.windows_path(export), "/y"], check=True)
        state[root] = hashlib.sha256(export.read_bytes()).hexdigest()
    for path in sorted(folder.rglob("*")):
        state[path.relative_to(folder).as_posix()] = (
            hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else "folder")
    return state


def test_the_preview_writes_nothing(stage, work):
    disc = layout.lay_out(work / "disc", layout.disc_files())
    prefix = stage.posed(POSES["win11"], 32, disc)
    (work / "before").mkdir()
    (work / "after").mkdir()
    before = snapshot(prefix, disc, work / "before")
    harness.preview(prefix, 32)
    assert snapshot(prefix, disc, work / "after") == before
