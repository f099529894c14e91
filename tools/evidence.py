"""The release's evidence page: what is on a disc image and what it does, on
one self-contained HTML page for whoever signs the release off.

    python3 tools/evidence.py --image dist/drivers-and-utilities.iso --out DIR [--no-runs]

It writes DIR/evidence.html with
- the image: its size, SHA-256 digest and volume label;
- the signer: subject and issuer of the certificate that signed each program
  and library on it (osslsigncode extract-signature, openssl pkcs7);
- the size and SHA-256 of every file on it;
- the plan matrix (build/host/plans/plan_matrix --json): for every edition
  label and bitness the probe, the programs started and the setup program,
  with the best and worst time to it;
- unless --no-runs, the end-to-end timelines of both builds under Wine for
  each of the demo's Windows poses (tools/demo.py): the 32-bit build as the
  image holds it, the 64-bit build on a disc of 64-bit programs as the demo
  lays it out (tools/run_report.py draws them). Each run's log is kept in
  DIR/runs/.
Exits 1 when a run did not do what it should for its Windows.
"""

from __future__ import annotations

import argparse
import html
import json
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import demo
import disc
import launcher_run as lr
import run_report

sys.path.insert(0, str(disc.REPO / "release"))
import disc_check  # noqa: E402
import disc_image  # noqa: E402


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
class PoseRun:
    name: str         # the key in demo.POSES
    pose: demo.Pose
    bits: int
    run: lr.Run | None
    error: str = ""   # why there is no run

    @property
    def problems(self) -> list[str]:
        return [self.error] if self.run is None else demo.problems(self.run, self.pose)


@dataclass
class Evidence:
    image: str
    size: int
    sha256: str
    volume: str
    files: list[FileInfo]
    matrix: list[dict]
    runs: list[PoseRun] = field(default_factory=list)
    commit: str = ""


def certificates(signature: Path) -> list[Signer]:
    """Subject and issuer of every certificate in a DER PKCS#7 signature."""
    text = disc_image.run(["openssl", "pkcs7", "-inform", "DER", "-in", str(signature),
                           "-print_certs", "-noout"])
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
        disc_image.extract_signature(file, signature)
        certs = certificates(signature)
    issuers = {c.issuer for c in certs if c.issuer != c.subject}
    leaves = [c for c in certs if c.subject not in issuers]
    if not leaves:
        raise disc_image.ReleaseError("no certificate in the signature")
    return leaves[0]


def image_files(root: Path) -> list[FileInfo]:
    files = []
    for path in sorted(p for p in root.rglob("*") if p.is_file()):
        name = path.relative_to(root).as_posix()
        info = FileInfo(name, path.stat().st_size, disc_image.sha256(path))
        info.program = disc_image.is_pe(path)
        # A vendor's payload may hold unsigned programs: the disc check reports those.
        if info.program and disc_image.is_signed(path):
            try:
                info.signer = signer_of(path)
            except disc_image.ReleaseError as error:
                info.signature_error = str(error)
        files.append(info)
    return files


def plan_matrix(program: Path = disc_check.PLAN_MATRIX) -> list[dict]:
    if not program.is_file():
        raise FileNotFoundError(f"{program} is not built (cmake --workflow --preset host)")
    return json.loads(disc_image.run([str(program), "--json"]))["rows"]


def run_poses(disc32: Path, work: Path, out: Path, poses: dict[str, demo.Pose]) -> list[PoseRun]:
    """Every pose with both builds under Wine, as the demo runs them."""
    files = disc.disc_files("win64")
    files.update({name: disc.stand_in(64) for name in disc.PROGRAM_BITS})
    disc64 = disc.lay_out(work / "disc64", files)
    runs = []
    with lr.Stage(lr.SHARED_PREFIXES) as stage:
        for name, pose in poses.items():
            for bits, folder in ((32, disc32), (64, disc64)):
                print(f"  {pose.title}, {bits}-bit build...", flush=True)
                try:
                    prefix = demo.prepare(stage, pose, bits, folder)
                    run = lr.run_launcher(prefix, "D:\\Launcher.exe", folder, work / "events.log",
                                          {}, lr.reader_for(prefix.arch))
                except (OSError, TimeoutError, subprocess.SubprocessError) as error:
                    runs.append(PoseRun(name, pose, bits, None, f"no run: {error}"))
                    continue
                run_report.save_run(run, out / "runs" / f"{name}-build{bits}.json")
                runs.append(PoseRun(name, pose, bits, run))
    return runs


STYLE = run_report.STYLE + """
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


def matrix_table(rows: list[dict]) -> str:
    out = ['<table class="matrix">', _row(["label", "bits", "probe", "programs started "
                                          "(window mode, starts)", "setup program",
                                          _num("best ms"), _num("worst ms"),
                                          _num("resumed ms")], header=True)]
    for r in rows:
        starts = ", ".join(f'{s["program"]} {s["mode"]} ×{s["fewest"]}'
                           + ("" if s["most"] == s["fewest"] else f'–{s["most"]}')
                           for s in r["starts"])
        probe = f'tool {r["tool"]}' if r["probe"] == "tool" else "driver (WinIo.dll)"
        resumed = "fatal" if r["worst_resumed_ms"] is None else r["worst_resumed_ms"]
        attrs = (f' data-label="{html.escape(r["label"])}" data-bits="{r["bits"]}" '
                 f'data-best-ms="{r["best_ms"]}" data-worst-ms="{r["worst_ms"]}"')
        out.append(_row([html.escape(r["label"]), str(r["bits"]), html.escape(probe),
                         html.escape(starts), html.escape(r["setup"]), _num(r["best_ms"]),
                         _num(r["worst_ms"]), _num(resumed)], attrs))
    out.append("</table>")
    return "\n".join(out)


def _plan_for(matrix: list[dict], pose: demo.Pose) -> dict | None:
    bits = 64 if pose.syswow64 else 32
    return next((r for r in matrix if r["label"] == pose.label and r["bits"] == bits), None)


def runs_summary(runs: list[PoseRun], matrix: list[dict]) -> str:
    out = ['<table class="runs">', _row(["Windows", "build", "setup program",
                                        _num("ms to it"), _num("plan: best–worst ms"),
                                        _num("tool starts"), _num("exit code"), "as expected"],
                                       header=True)]
    for pr in runs:
        plan = _plan_for(matrix, pr.pose)
        window = f'{plan["best_ms"]}–{plan["worst_ms"]}' if plan else "?"
        if pr.run is None:
            out.append(_row([html.escape(pr.pose.title), f"{pr.bits}-bit", "", "", _num(window),
                             "", "", f'<span class="bad">{html.escape(pr.error)}</span>']))
            continue
        zero, _ = demo.origin(pr.run)
        setups = [r for r in pr.run.starts if r.get("role") == "setup"]
        problems = pr.problems
        out.append(_row([
            html.escape(pr.pose.title), f"{pr.bits}-bit",
            html.escape(setups[0]["name"]) if setups else "none",
            _num(f'{float(setups[0]["created"]) - zero:.0f}') if setups else "",
            _num(window), _num(sum(r.get("role") == "tool" for r in pr.run.starts)),
            _num(pr.run.exit_code), "yes" if not problems else
            f'<span class="bad">{html.escape("; ".join(problems))}</span>']))
    out.append("</table>")
    return "\n".join(out)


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
        "(scripts/release.sh without SIGN_PFX) must not be shipped.</p>",
        '<h2 id="files">Files on the image</h2>',
        "\n".join(files),
        '<h2 id="plan-matrix">Plan matrix</h2>',
        '<p class="note">From the launcher\'s own run sequence on the fake platform in virtual '
        "time (build/host/plans/plan_matrix). bits 64: SysWOW64 is a folder; 32: there is none, "
        "and the failed test spends the resume point. best, worst: ms from the launcher's start "
        "to the setup program's start over every answer of the probe; resumed: the worst when "
        "the setup program's first start fails and the plan runs once more.</p>",
        matrix_table(evidence.matrix),
        '<h2 id="runs">End to end under Wine</h2>',
    ]
    if not evidence.runs:
        body.append('<p class="note">Not run (--no-runs).</p>')
    else:
        body += [
            '<p class="note">Each of the demo\'s Windows poses, with the 32-bit build as the '
            "image holds it and the 64-bit build on a disc of 64-bit programs, started as "
            "D:\\Launcher.exe from a CD drive. Times are ms after the launcher's process was "
            "created; the plan's window is the fixed waits alone, Wine adds its own time.</p>",
            runs_summary(evidence.runs, evidence.matrix),
            run_report.legend(),
        ]
        for pr in evidence.runs:
            heading = f"{pr.pose.title}, {pr.bits}-bit build"
            if pr.run is None:
                body.append(f'<h3>{html.escape(heading)}</h3><p class="bad">'
                            f"{html.escape(pr.error)}</p>")
            else:
                body.append(run_report.section(pr.run, pr.bits, pr.pose, heading, level=3))
    return run_report.page("Drivers & Utilities disc image: evidence", "\n".join(body), STYLE)


def write_page(evidence: Evidence, out: Path) -> Path:
    out.mkdir(parents=True, exist_ok=True)
    (out / "plan-matrix.json").write_text(json.dumps({"rows": evidence.matrix}, indent=1),
                                          encoding="utf-8")
    path = out / "evidence.html"
    path.write_text(page(evidence), encoding="utf-8")
    return path


def commit() -> str:
    result = subprocess.run(["git", "-C", str(disc.REPO), "rev-parse", "HEAD"],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else ""


def gather(image: Path, out: Path, with_runs: bool,
           plan_program: Path = disc_check.PLAN_MATRIX) -> Evidence:
    matrix = plan_matrix(plan_program)
    work = disc.REPO / "build" / "evidence"
    if work.exists():
        shutil.rmtree(work)
    root = disc_image.extract(image, work / "image")
    # Extracted files keep the image's read-only modes; the next run removes them.
    for path in [root, *root.rglob("*")]:
        path.chmod(path.stat().st_mode | 0o200)
    evidence = Evidence(image.name, image.stat().st_size, disc_image.sha256(image),
                        disc_image.volume_id(image), image_files(root), matrix, commit=commit())
    if with_runs:
        evidence.runs = run_poses(root, work, out, demo.POSES)
    return evidence


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--no-runs", action="store_true", help="leave out the runs under Wine")
    parser.add_argument("--plan-matrix", type=Path, default=disc_check.PLAN_MATRIX,
                        help="the plan_matrix program (default: the host preset's)")
    args = parser.parse_args()
    try:
        evidence = gather(args.image, args.out, not args.no_runs, args.plan_matrix)
    except (OSError, RuntimeError, disc_image.ReleaseError) as error:
        print(f"evidence.py: {error}", file=sys.stderr)
        return 1
    path = write_page(evidence, args.out)
    bad = [f"{pr.pose.title}, {pr.bits}-bit: {'; '.join(pr.problems)}"
           for pr in evidence.runs if pr.problems]
    unsigned = [f.name for f in evidence.files if f.signature_error]
    print(f"Evidence page: {path}")
    for line in bad + [f"{name}: no signature could be read" for name in unsigned]:
        print(f"  NOT as expected: {line}")
    return 1 if bad or unsigned else 0


if __name__ == "__main__":
    sys.exit(main())
