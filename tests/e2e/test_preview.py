"""LauncherPreview.exe under Wine, beyond what every launcher row holds it to
(tests/e2e/test_launcher.py runs it before each row): where it finds the disc
without --folder, what it says without one, its HTML page as Chromium lays
it out, that it writes nothing, to the registry or to the disc's folder,
that one filled with a file list of its own loads no other release's
libraries and holds every disc file against that list, and where its page
may be written."""

from __future__ import annotations

import hashlib
import json
import shutil
from pathlib import Path

import pytest

from tooling.disc import file_list, iso, layout
from tooling.release import make
from tooling.reports import chromium
from tests.tooling.helpers import check_drawn
from tooling.wine import harness
from tooling.wine import prefix as wp
from tooling.wine.poses import POSES

NEEDS_32BIT = pytest.mark.skipif(wp.wine32_problem() is not None,
                                 reason=f"32-bit Windows programs can't run here: "
                                        f"{wp.wine32_problem()}")
BUILDS = [pytest.param(32, id="win32", marks=NEEDS_32BIT), pytest.param(64, id="win64")]
SHOTS = layout.REPO / "build" / "pages"


def sample_disc(bits: int, folder: Path) -> Path:
    files = layout.disc_files() if bits == 32 else layout.disc_files_64()
    return layout.lay_out(folder, files)


def support_copy(prefix: wp.Prefix, bits: int) -> Path:
    """The preview in C:\\support, as a release's support folder holds it."""
    folder = prefix.drive_c / "support"
    folder.mkdir(exist_ok=True)
    shutil.copyfile(layout.preview(bits), folder / layout.PREVIEW)
    return folder


@pytest.mark.parametrize("bits", BUILDS)
def test_without_a_folder_it_finds_the_disc_in_the_cd_drive(bits, stage, work):
    prefix = stage.posed(POSES["win11"], bits, sample_disc(bits, work / "disc"))
    # Wine's mount manager reads a drive's type when it starts: one already
    # running since before D: was mapped would show D: as a fixed drive.
    prefix.stop()
    stage.prefix(prefix.arch)
    support = support_copy(prefix, bits)
    program = "C:\\support\\" + layout.PREVIEW

    facts = harness.run_preview(prefix, bits, ["--json"], cwd=support, program=program)
    said = f"exit code {facts.returncode}: {facts.output[-2000:]}"
    assert facts.returncode == 0, said
    found = json.loads(facts.stdout)
    assert (found["folder"], found["folder_source"]) == ("D:\\", "cd_drive"), said
    text = harness.run_preview(prefix, bits, [], cwd=support, program=program)
    assert text.returncode == 0
    assert text.stdout.splitlines()[0].strip() == found["summary"]


@pytest.mark.parametrize("bits", BUILDS)
def test_with_no_disc_anywhere_it_asks_for_a_folder(bits, stage, work):
    prefix = stage.posed(POSES["win11"], bits, sample_disc(bits, work / "disc"))
    (prefix.path / "dosdevices" / "d:").unlink()
    support = support_copy(prefix, bits)

    result = harness.run_preview(prefix, bits, [], cwd=support,
                                 program="C:\\support\\" + layout.PREVIEW)
    sentences = [line for line in result.output.splitlines() if line.strip()]
    assert result.returncode == 2, result.output
    assert len(sentences) == 1 and "--folder" in sentences[0], result.output


@pytest.mark.parametrize("preview_bits,disc_bits", [
    pytest.param(64, 32, id="64-bit-preview-32-bit-disc"),
    pytest.param(32, 64, id="32-bit-preview-64-bit-disc", marks=NEEDS_32BIT)])
def test_the_other_build_names_the_preview_to_use(preview_bits, disc_bits, stage, work):
    """Its libraries would load otherwise than the launcher's: it answers
    nothing but which preview fits."""
    folder = sample_disc(disc_bits, work / "disc")
    prefix = stage.posed(POSES["win11"], 64, folder)
    result = harness.run_preview(prefix, preview_bits, ["--json", "--folder", "D:\\"])
    sentences = [line for line in result.output.splitlines() if line.strip()]
    assert result.returncode == 2, result.output
    assert result.stdout == "", result.output
    assert len(sentences) == 1, result.output
    assert f"run the {disc_bits}-bit LauncherPreview.exe" in sentences[0], result.output


@NEEDS_32BIT
@pytest.mark.skipif(not chromium.available(), reason="chromium not installed")
def test_its_page_draws_every_branch_where_its_numbers_put_it(stage, work):
    prefix = stage.posed(POSES["win11"], 32, sample_disc(32, work / "disc"))
    page = work / "preview.html"
    facts = harness.preview(prefix, 32)
    result = harness.run_preview(prefix, 32, ["--html", wp.windows_path(page), "--folder", "D:\\"])
    assert result.returncode == facts["exit_code"] and page.is_file(), result.output

    _, timelines = chromium.measure(page)
    assert len(timelines) == len(facts["branches"]) > 1
    for timeline, branch in zip(timelines, facts["branches"]):
        check_drawn(timeline)
        waits = [(s["ms"], s["wait_ms"]) for s in branch["steps"] if s["step"] == "wait"]
        assert [(w["startMs"], w["waitMs"]) for w in timeline["waits"]] == waits, branch["name"]
        starts = sorted(s["ms"] for s in branch["steps"] if s["step"] == "start")
        assert sorted(m["ms"] for m in timeline["marks"]
                      if m["lane"] in ("tool", "setup")) == starts, branch["name"]
    chromium.screenshot(page, SHOTS / "preview.png", height=900)


@pytest.mark.parametrize("bits", BUILDS)
def test_with_a_file_list_of_its_own_it_loads_no_other_library(bits, stage, work):
    """The release fills the preview's slot as it fills Launcher.exe's. Given
    a copy of that disc whose Launcher.exe is a build without a file list and
    whose WinIo.dll is another library, the preview loads neither library
    (the doubles log every call) and says which file differs."""
    doubles = layout.build_dir(f"win{bits}") / "e2e" / "doubles"
    files = layout.disc_files() if bits == 32 else layout.disc_files_64()
    files.update({name: doubles / name for name in ("WinIo.dll", "Ostrel.dll")})
    made = layout.lay_out(work / "made", files)
    preview = work / "support" / layout.PREVIEW
    preview.parent.mkdir()
    preview.write_bytes(file_list.written(layout.preview(bits).read_bytes(),
                                          file_list.entries_of(made)))
    copy = layout.lay_out(work / "copy", dict(files, **{"WinIo.dll": doubles / "WinIoLacking.dll"}))
    prefix = stage.posed(POSES["win11"], bits, copy)
    log = work / "preview-events.log"
    result = harness.run_preview(prefix, bits, ["--json", "--folder", "D:\\"],
                                 env={"STANDIN_LOG": wp.windows_path(log)},
                                 program=wp.windows_path(preview))
    assert result.returncode == 2, result.output
    assert result.stdout == "", result.output
    assert "WinIo.dll is not the file the disc was made with" in result.output, result.output
    assert not log.exists() or not log.read_text(encoding="utf-8").strip(), log.read_text()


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


@NEEDS_32BIT
def test_the_preview_writes_nothing(stage, work):
    disc = layout.lay_out(work / "disc", layout.disc_files())
    prefix = stage.posed(POSES["win11"], 32, disc)
    (work / "before").mkdir()
    (work / "after").mkdir()
    before = snapshot(prefix, disc, work / "before")
    harness.preview(prefix, 32)
    assert snapshot(prefix, disc, work / "after") == before


@NEEDS_32BIT
@pytest.mark.parametrize("changed,differs", [
    pytest.param((), [], id="as-released"),
    pytest.param(("Kestrin_64.exe",), ["Kestrin_64.exe"], id="list-and-setup-changed-together"),
])
def test_the_releases_preview_holds_the_programs_against_its_own_list(changed, differs, stage,
                                                                     work, signed_image):
    """The release's preview, on a copy of the release's disc whose
    Launcher.exe lists the copy's own changed programs: the launcher's list
    matches every file, the preview's own names each changed one."""
    copy = iso.extract(signed_image, work / "copy")
    for name in changed:
        data = bytearray((copy / name).read_bytes())
        data[-1] ^= 0x01
        (copy / name).write_bytes(bytes(data))
    launcher = copy / "Launcher.exe"
    launcher.write_bytes(file_list.written(file_list.unfilled(launcher.read_bytes()),
                                           file_list.entries_of(copy)))
    prefix = stage.posed(POSES["win11"], 32, copy)
    preview = wp.windows_path(signed_image.parent / make.PREVIEW)

    facts = json.loads(harness.run_preview(prefix, 32, ["--json", "--folder", "D:\\"],
                                           program=preview).stdout)
    assert {f["found"] for f in facts["file_list"]["files"]} <= {"matches", "not_reached"}
    own = {f["path"]: f["found"] for f in facts["own_file_list"]["files"]}
    assert sorted(path for path, found in own.items() if found != "matches") == differs, own
    text = harness.run_preview(prefix, 32, ["--folder", "D:\\"], program=preview)
    for name in differs:
        assert (f"{name} is not the file the disc was made with (Windows error 577, by this "
                f"LauncherPreview's own file list)") in text.stdout, text.output


# What --html FILE meets at FILE, made on the Unix side, and whether
# --replace is given: the page is written, or refused with FILE (and what a
# link leads to) left as it was. Wine 8 shows a Unix symbolic link to a file
# as an existing file, but as no reparse point: FILE_FLAG_OPEN_REPARSE_POINT
# opens its target, so with --replace it writes through the link, and a
# CREATE_NEW at a dangling link creates its target. Those rows are Windows'
# alone (tests/unit/preview/PageFileTest.cpp).
PAGE_CASES = [
    pytest.param("nothing", False, "written", id="new"),
    pytest.param("file", False, "is there already", id="existing-file"),
    pytest.param("file", True, "written", id="existing-file-replaced"),
    pytest.param("symlink", False, "is there already", id="symlink"),
    pytest.param("hardlink", True, "has 2 names (hard links)", id="hard-link-replaced"),
]


@pytest.mark.parametrize("there,replace,outcome", PAGE_CASES)
def test_its_page_is_written_only_where_it_may_be(there, replace, outcome, stage, work):
    prefix = stage.posed(POSES["win11"], 64, sample_disc(64, work / "disc"))
    page, target = work / "page.html", work / "elsewhere.html"
    before = b"not the page"
    if there == "file":
        page.write_bytes(before)
    elif there in ("symlink", "hardlink"):
        target.write_bytes(before)
        (page.symlink_to if there == "symlink" else page.hardlink_to)(target)
    options = ["--html", wp.windows_path(page), "--folder", "D:\\"]
    result = harness.run_preview(prefix, 64, options + (["--replace"] if replace else []))
    if outcome == "written":
        assert result.returncode == 0, result.output
        assert page.read_bytes().startswith(b"<!DOCTYPE html>"), result.output
        assert not target.exists()
        return
    assert result.returncode == 2, result.output
    assert f"the HTML page is not written: {wp.windows_path(page)} {outcome}" in result.stderr, \
        result.output
    assert (target if there in ("symlink", "hardlink") else page).read_bytes() == before
