"""The release's evidence page: what is on a disc image and what it does, on
one self-contained HTML page for whoever signs the release off.

It shows
- the image: its size, SHA-256 digest and volume label;
- the signer: subject and issuer of the certificate that signed each program
  and library on it (osslsigncode extract-signature, openssl pkcs7);
- the size and SHA-256 of every file on it;
- the file list the launcher carries, of the files it loads and starts
  (tooling/disc/file_list.py): each file's path, size and SHA-256, and whether the
  image holds it so;
- the plan matrix (tooling/plans/matrix.py): for every edition label and bitness the
  probe, the programs started and the setup program, with the best and
  worst time to it;
- with runs, the end-to-end timelines of both builds under Wine for each of
  the demo's Windows poses (tooling/wine/poses.py): the 32-bit build as the image
  holds it, the 64-bit build on a disc of 64-bit programs (drawn by the
  preview's own drawing, tooling/reports/timeline.py), each beside the branch
  of LauncherPreview.exe's prediction it is held to (tooling/reports/prediction.py).
  Each run's log and prediction are kept in runs/. Where
  this machine can't run 32-bit Windows programs, the 32-bit build's rows
  say so and why, and are no fault.
"""

from __future__ import annotations

import dataclasses
import html
import json
import shutil
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

from tooling import processes
from tooling.disc import file_list, iso, layout, pe, signing, sums
from tooling.plans import matrix
from tooling.reports import account
from tooling.reports import page as pages
from tooling.reports import prediction as predictions
from tooling.reports import timeline
from tooling.wine import events, harness
from tooling.wine import prefix as wp
from tooling.wine.poses import POSES, Pose

# Wine's launcher runs take seconds; a stuck one is ended by the harness.
OPENSSL_LIMIT_S = 60


@dataclass
class Signer:
    subject: str
    issuer: str


@dataclass
class FileInfo:
    name: str         # path on the image, "/"-separated
    size: int
    sha256: str
    signer: Signer | None = None  # None: not signed, or a kind of file that is not
    program: bool = False         # a Windows program or library
    signature_error: str = ""


@dataclass
class Listed:
    """A file the launcher's file list names."""
    path: str         # as the launcher names it: backslashes
    size: int
    sha256: str
    difference: str = ""  # how the image's file differs, or that it is missing; "" if it matches


@dataclass
class PoseRun:
    name: str         # the key in POSES
    pose: Pose
    bits: int
    run: events.Run | None
    error: str = ""   # why the run failed to happen
    not_run: str = ""  # why it was not tried here, which is no fault
    prediction: dict | None = None  # LauncherPreview.exe's, just before the run
    prediction_error: str = ""

    @property
    def branch(self) -> dict | None:
        """The prediction's branch this run is held to: the sample tools
        record the model at once, and our WinIo.dll answers at once."""
        return None if self.prediction is None else predictions.choose(self.prediction)

    def prediction_problems(self) -> list[str]:
        # Our real libraries log nothing: only the programs and boxes show.
        return predictions.problems(self.prediction, self.branch, self.run, logged_calls=False)

    @property
    def problems(self) -> list[str]:
        if self.not_run:
            return []
        if self.run is None:
            return [self.error]
        found = account.problems(self.run, self.pose)
        if self.prediction_error:
            found.append(self.prediction_error)
        elif self.prediction is not None:
            found += self.prediction_problems()
        return found

    def prediction_cell(self) -> str:
        if self.prediction_error:
            return self.prediction_error
        if self.prediction is None:
            return ""
        matches = self.run is not None and not self.prediction_problems()
        return (predictions.branch_text(self.branch, logged_calls=False)
                + (" (as it ran)" if matches else " (NOT as it ran)"))


@dataclass
class Evidence:
    image: str
    size: int
    sha256: str
    volume: str
    files: list[FileInfo]
    matrix: list[matrix.Plan]
    runs: list[PoseRun] = field(default_factory=list)
    commit: str = ""
    why_no_runs: str = "not asked for"
    listed: list[Listed] | None = None  # None: the launcher carries no file list
    file_list_problem: str = ""  # why its file list can't be read

    def failed_runs(self) -> list[str]:
        """Each run that did not do what it should, in a line."""
        bad = [f"{pr.pose.title}, {pr.bits}-bit build: {'; '.join(pr.problems)}"
               for pr in self.runs if pr.problems]
        return bad + [f"{f.name}: {f.signature_error}" for f in self.files if f.signature_error]


def certificates(signature: Path) -> list[Signer]:
    """Subject and issuer of every certificate in a DER PKCS#7 signature."""
    text = processes.run(["openssl", "pkcs7", "-inform", "DER", "-in", str(signature),
                         "-print_certs", "-noout"], timeout=OPENSSL_LIMIT_S).stdout
    found, subject = [], None
    for line in text.splitlines():
        if line.startswith("subject="):
            subject = line.partition("=")[2].strip()
        elif line.startswith("issuer=") and subject is not None:
            found.append(Signer(subject, line.partition("=")[2].strip()))
            subject = None
    return found


def signer_of(file: Path) -> Signer:
    """The certificate that signed `file`: the one in its signature that
    issued none of the others (the chain's CAs did)."""
    with tempfile.TemporaryDirectory(prefix="signature-") as folder:
        signature = Path(folder) / "signature.der"
        signing.extract_signature(file, signature)
        certs = certificates(signature)
    issuers = {c.issuer for c in certs if c.issuer != c.subject}
    leaves = [c for c in certs if c.subject not in issuers]
    if not leaves:
        raise ValueError("no certificate in the signature")
    return leaves[0]


def image_files(root: Path) -> list[FileInfo]:
    files = []
    for path in sorted(p for p in root.rglob("*") if p.is_file()):
        name = path.relative_to(root).as_posix()
        info = FileInfo(name, path.stat().st_size, sums.sha256(path))
        info.program = pe.is_pe(path)
        # A vendor's payload may hold unsigned programs: the disc check reports those.
        if info.program and pe.is_signed(path):
            try:
                info.signer = signer_of(path)
            except (processes.CommandFailed, ValueError) as error:
                info.signature_error = str(error)
        files.append(info)
    return files


def launchers_file_list(root: Path) -> tuple[list[Listed] | None, str]:
    """The file list Launcher.exe on the image carries, each file held against
    the image; or why it can't be read."""
    try:
        entries = file_list.read((root / "Launcher.exe").read_bytes())
    except file_list.NoSlot:
        return None, ""
    except (OSError, file_list.FileListError) as error:
        return None, f"Launcher.exe's file list can't be read: {error}"
    if entries is None:
        return None, ""
    return [Listed(e.path, e.size, e.sha256.hex(),
                   file_list.difference(e, root / e.disc_path()) or "") for e in entries], ""


def run_poses(disc32: Path, work: Path, out: Path, poses: dict[str, Pose],
              wine32_problem: str | None, stage: harness.Stage) -> list[PoseRun]:
    """Every pose with both builds under Wine, as the demo runs them. Where
    32-bit Windows programs can't run (`wine32_problem` says why), the
    32-bit build's rows are marked as not run."""
    disc64 = layout.lay_out(work / "disc64", layout.disc_files_64())
    runs = []
    for name, pose in poses.items():
        for bits, folder in ((32, disc32), (64, disc64)):
            if bits == 32 and wine32_problem:
                runs.append(PoseRun(name, pose, bits, None, not_run="not run: 32-bit Windows "
                                    f"programs can't run on this machine: {wine32_problem}"))
                continue
            print(f"  {pose.title}, {bits}-bit build...", flush=True)
            prediction, prediction_error = None, ""
            try:
                prefix = stage.posed(pose, bits, folder)
                try:
                    prediction = harness.preview(prefix, bits)
                    predictions.choose(prediction)
                except (RuntimeError, ValueError, processes.CommandFailed) as error:
                    prediction, prediction_error = None, f"no prediction: {error}"
                run = harness.run_launcher(prefix, "D:\\Launcher.exe", folder,
                                           work / "events.log", {},
                                           harness.reader_for(prefix.arch))
            except (OSError, RuntimeError, TimeoutError, processes.CommandFailed) as error:
                runs.append(PoseRun(name, pose, bits, None, f"no run: {error}"))
                continue
            for why in run.reruns:
                print(f"    run again: {why}", flush=True)
            events.save_run(run, out / "runs" / f"{name}-build{bits}.json")
            if prediction is not None:
                (out / "runs" / f"{name}-build{bits}-prediction.json").write_text(
                    json.dumps(prediction, indent=1), encoding="utf-8")
            runs.append(PoseRun(name, pose, bits, run, prediction=prediction,
                                prediction_error=prediction_error))
    return runs


STYLE = pages.STYLE + """
table.matrix td, table.matrix th, table.files td, table.files th { font-size: 12px;
  white-space: nowrap; }
.bad { color: #b00; font-weight: bold; }
.digest { font-family: monospace; }
"""


class Num(str):
    """A cell's text that is a number, right-aligned."""


def _num(value: object) -> Num:
    return Num(html.escape(str(value)))


def _row(cells: list[str], attrs: str = "", header: bool = False) -> str:
    tag = "th" if header else "td"
    return f"<tr{attrs}>" + "".join(
        f'<{tag}{" class=num" if isinstance(c, Num) else ""}>{c}</{tag}>' for c in cells) + "</tr>"


def matrix_table(plans: list[matrix.Plan]) -> str:
    out = ['<table class="matrix">', _row(["label", "bits", "probe", "programs started "
                                          "(window mode, starts)", "setup program",
                                          _num("best ms"), _num("worst ms"),
                                          _num("resumed ms")], header=True)]
    for p in plans:
        starts = ", ".join(f"{s.program} {s.mode} ×{s.fewest}"
                           + ("" if s.most == s.fewest else f"–{s.most}") for s in p.starts)
        probe = f"tool {p.tool}" if p.tool else "driver (WinIo.dll)"
        resumed = "fatal" if p.worst_resumed_ms is None else p.worst_resumed_ms
        attrs = (f' data-label="{html.escape(p.label)}" data-bits="{p.bits}" '
                 f'data-best-ms="{p.best_ms}" data-worst-ms="{p.worst_ms}"')
        out.append(_row([html.escape(p.label), str(p.bits), html.escape(probe),
                         html.escape(starts), html.escape(p.setup), _num(p.best_ms),
                         _num(p.worst_ms), _num(resumed)], attrs))
    out.append("</table>")
    return "\n".join(out)


def runs_summary(runs: list[PoseRun]) -> str:
    out = ['<table class="runs">', _row(["Windows", "build", "LauncherPreview predicted",
                                        "setup program", _num("ms to it"),
                                        _num("plan: best–worst ms"), _num("tool starts"),
                                        _num("exit code"), "as expected"], header=True)]
    for pr in runs:
        plan = account.plan_of(pr.pose)
        window = f"{plan.best_ms}–{plan.worst_ms}"
        if pr.run is None:
            said = (html.escape(pr.not_run) if pr.not_run
                    else f'<span class="bad">{html.escape(pr.error)}</span>')
            out.append(_row([html.escape(pr.pose.title), f"{pr.bits}-bit", "", "", "",
                             _num(window), "", "", said],
                            ' class="not-run"' if pr.not_run else ""))
            continue
        zero, _ = account.origin(pr.run)
        setups = [r for r in pr.run.starts if r.get("role") == "setup"]
        problems = pr.problems
        out.append(_row([
            html.escape(pr.pose.title), f"{pr.bits}-bit", html.escape(pr.prediction_cell()),
            html.escape(setups[0]["name"]) if setups else "none",
            _num(f'{float(setups[0]["created"]) - zero:.0f}') if setups else "",
            _num(window), _num(sum(r.get("role") == "tool" for r in pr.run.starts)),
            _num(pr.run.exit_code), "yes" if not problems else
            f'<span class="bad">{html.escape("; ".join(problems))}</span>']))
    out.append("</table>")
    return "\n".join(out)


def file_list_section(evidence: Evidence) -> list[str]:
    out = ['<h2 id="file-list">The launcher\'s file list</h2>']
    if evidence.file_list_problem:
        return out + [f'<p class="bad">{html.escape(evidence.file_list_problem)}</p>']
    if evidence.listed is None:
        return out + ['<p class="note">Launcher.exe carries no file list (a developer\'s build): '
                      "it loads and starts whatever it finds.</p>"]
    out += ['<p class="note">Written into Launcher.exe before it was signed, so its signature '
            "covers it: the launcher loads and starts each of these files only if its size and "
            "SHA-256 are these.</p>",
            '<table class="files" id="file-list">',
            _row(["file", _num("bytes"), "SHA-256", "on the image"], header=True)]
    for f in evidence.listed:
        found = (f'<span class="bad">{html.escape(f.difference)}</span>' if f.difference
                 else "matches")
        out.append(_row([html.escape(f.path), _num(f.size),
                         f'<span class="digest">{f.sha256}</span>', found],
                        f' data-listed="{html.escape(f.path)}" data-size="{f.size}" '
                        f'data-matches="{"no" if f.difference else "yes"}"'))
    return out + ["</table>"]


def page(evidence: Evidence) -> str:
    signers = {(f.signer.subject, f.signer.issuer) for f in evidence.files if f.signer}
    files = ['<table class="files">', _row(["file", _num("bytes"), "SHA-256", "signed by"],
                                           header=True)]
    for f in evidence.files:
        if f.signer:
            signed = html.escape(f.signer.subject)
        elif f.signature_error:
            signed = f'<span class="bad">{html.escape(f.signature_error)}</span>'
        elif f.program:
            signed = "(unsigned)"
        else:
            signed = "(not a signed kind of file)"
        files.append(_row([html.escape(f.name), _num(f.size),
                           f'<span class="digest">{f.sha256}</span>', signed],
                          f' data-name="{html.escape(f.name)}" data-size="{f.size}"'))
    files.append(_row(["all files", _num(sum(f.size for f in evidence.files)), "", ""]))
    files.append("</table>")

    body = [
        '<h2 id="image">Image</h2>',
        "<table>",
        _row(["file", html.escape(evidence.image)]),
        _row(["size", f'<span id="image-size">{evidence.size}</span> bytes']),
        _row(["SHA-256", f'<span id="image-digest" class="digest">{evidence.sha256}</span>']),
        _row(["volume label", html.escape(evidence.volume)]),
        *([_row(["commit checked out here", html.escape(evidence.commit)])]
          if evidence.commit else []),
        "</table>",
        '<h2 id="signer">Signer</h2>',
        '<table id="signers">',
        _row(["subject", "issuer"], header=True),
        *[_row([html.escape(s), html.escape(i)]) for s, i in sorted(signers)],
        "</table>",
        '<p class="note">The certificate that signed the image\'s programs and libraries, read '
        "from each file's Authenticode signature. A disc signed by the throw-away test CA "
        "(scripts/release.sh without SIGN_PFX or a token) must not be shipped.</p>",
        '<h2 id="files">Files on the image</h2>',
        "\n".join(files),
        *file_list_section(evidence),
        '<h2 id="plan-matrix">Plan matrix</h2>',
        '<p class="note">From the launcher\'s own run sequence on the fake platform in virtual '
        "time (build/host/tooling/plan_matrix). bits 64: SysWOW64 is a folder; 32: there is none, "
        "and the failed test spends the resume point. best, worst: ms from the launcher's start "
        "to the setup program's start over every answer of the probe; resumed: the worst when "
        "the setup program's first start fails and the plan runs once more.</p>",
        matrix_table(evidence.matrix),
        '<h2 id="runs">End to end under Wine</h2>',
    ]
    if not evidence.runs:
        body.append(f'<p class="note">Not run: {html.escape(evidence.why_no_runs)}.</p>')
    else:
        body += [
            '<p class="note">Each of the demo\'s Windows poses, with the 32-bit build as the '
            "image holds it and the 64-bit build on a disc of 64-bit programs, started as "
            "D:\\Launcher.exe from a CD drive. Times are ms after the launcher's process was "
            "created; the plan's window is the fixed waits alone, Wine adds its own time.</p>",
            runs_summary(evidence.runs),
            timeline.legend(),
        ]
        for pr in evidence.runs:
            heading = f"{pr.pose.title}, {pr.bits}-bit build"
            if pr.run is None:
                said = (f'<p class="note">{html.escape(pr.not_run)}</p>' if pr.not_run
                        else f'<p class="bad">{html.escape(pr.error)}</p>')
                body.append(f"<h3>{html.escape(heading)}</h3>{said}")
            else:
                body.append(pages.section(pr.run, pr.bits, pr.pose, heading, level=3,
                                          prediction=pr.prediction_cell(), branch=pr.branch))
    return pages.page("Drivers & Utilities disc image: evidence", "\n".join(body), STYLE)


def write_page(evidence: Evidence, out: Path) -> Path:
    out.mkdir(parents=True, exist_ok=True)
    (out / "plan-matrix.json").write_text(
        json.dumps({"rows": [dataclasses.asdict(p) for p in evidence.matrix]}, indent=1),
        encoding="utf-8")
    path = out / "evidence.html"
    path.write_text(page(evidence), encoding="utf-8")
    return path


def commit() -> str:
    try:
        return processes.run(["git", "-C", str(layout.REPO), "rev-parse", "HEAD"],
                             timeout=60).stdout.strip()
    except processes.CommandFailed:
        return ""


def gather(image: Path, out: Path, work: Path, runs: bool = True, why_no_runs: str = "",
           wine32_problem: str | None = None, stage: harness.Stage | None = None,
           poses: dict[str, Pose] = POSES) -> Evidence:
    """The facts of the page for `image`, its runs' logs kept in out/runs.
    Without runs, `why_no_runs` says why. The 32-bit build's runs are
    marked as not run where `wine32_problem` (by default, this machine's)
    says why they can't run."""
    if runs:
        timeline.require()  # the runs' timelines: a missing drawing is said first
    if work.exists():
        shutil.rmtree(work)
    root = iso.extract(image, work / "image")
    evidence = Evidence(image.name, image.stat().st_size, sums.sha256(image),
                        iso.volume_id(image), image_files(root), list(matrix.load()),
                        commit=commit(), why_no_runs=why_no_runs or "not asked for")
    evidence.listed, evidence.file_list_problem = launchers_file_list(root)
    if runs:
        problem = wp.wine32_problem() if wine32_problem is None else wine32_problem
        if stage is not None:
            evidence.runs = run_poses(root, work, out, poses, problem, stage)
        else:
            with harness.Stage() as own:
                evidence.runs = run_poses(root, work, out, poses, problem, own)
    return evidence
