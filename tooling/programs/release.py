"""Makes a release, all or nothing (tooling/release/make.py): builds what it is made
of (the shipped 32-bit build as a release makes it, win32-release, the
sample programs, the preview and the plan matrix; for the evidence page's
runs the 64-bit build and the drawing of their timelines too), lays out the
disc from the payload (the vendor's folder, else our sample one) and our
files, signs ours, writes the ISO and checks it, with the detached
signatures, SHA256SUMS and the evidence page beside it, all in a staging
folder; only a release that is complete and checked replaces the previous
one, in one step.

    SIGN_PFX=vortanex.pfx SIGN_PASSWORD=... python3 -m tooling release
        [--payload DIR [--sign-payload]] [--ca CA.pem] [--out DIR] [--work DIR] [--no-runs]
    SIGN_PKCS11_MODULE=... SIGN_PKCS11_KEY='pkcs11:...' SIGN_PKCS11_CERT=chain.pem
        SIGN_PIN_FILE=pin python3 -m tooling release [...]
        signs with a key kept in a token, through its PKCS#11 module
    python3 -m tooling release --attach-signatures published/signatures [--payload DIR] [--ca CA.pem]
        the published image again, from this source and its detached signatures
    python3 -m tooling release extract ISO DIR
        copies an image's files into a folder

Without SIGN_PFX or a token the image is test-signed by a throw-away CA.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

from tooling import processes
from tooling import errors
from tooling.disc import iso, layout, signing
from tooling.release import make

EPILOG = """subcommands:
  extract ISO DIR       copies an image's files into a folder
                        (python3 -m tooling release extract --help)

environment:
  SIGN_PFX              the signing key, PKCS#12; without it a throw-away test
                        CA made in WORK/test-ca signs, which no Windows trusts
  SIGN_PASSWORD         the password of SIGN_PFX
  SIGN_PKCS11_MODULE    a token's PKCS#11 module, by its full path: signs with
                        a key that never leaves the token (a USB token, an
                        HSM, a cloud key service) instead of SIGN_PFX
  SIGN_PKCS11_KEY       the RFC 7512 pkcs11: URI of the key on the token
  SIGN_PKCS11_CERT      the certificate chain, a PEM file, or the pkcs11: URI
                        of the certificate on the token
  SIGN_PIN_FILE         a file only its owner can read that holds the token's
                        PIN (never a command line)
  SIGN_TIMESTAMP_URL    an RFC 3161 time-stamping service for both signatures
                        (off by default)
  SOURCE_DATE_EPOCH     the time written into the signatures and the image, in
                        seconds since 1970, at most 2524607999 (2049-12-31,
                        the latest signing time a signature holds); by
                        default the commit's time

Two releases at once: one that shares its --work folder with a running one
waits for it, saying so in one line; the Wine prefixes of the evidence runs
are used by one program at a time in the same way.

exit codes: 0 made; 1 nothing made (a check failed, a launcher without its
file list to sign); 2 the options; 3 the machine (a program
missing, no display, a bad SOURCE_DATE_EPOCH, a file system that refuses or
is full, a token's settings: a wrong PIN, a module that doesn't load, a key
or certificate not on the token, a certificate not the key's, a token
removed mid-release); 130 Ctrl-C or SIGTERM, after every command it started
has ended."""

BUILD_LIMIT_S = 3600
# What a release is made of, by preset: the disc's files (from the release
# build, whose launcher requires its file list), the sample programs, the preview beside the image, the plans, the program judgement
# the disc check runs and the writer of the file list; the
# runs of the evidence page add the 64-bit build, the message box reader and
# the drawing of their timelines.
RELEASE_TARGETS = {"win32-release": ["Launcher", "WinIo", "Ostrel"],
                   "win32": ["StandIn", "LauncherPreview"],
                   "win64": ["StandIn"],
                   "host": ["plan_matrix", "program_judgement", "file_list"]}
RUNS_TARGETS = {"win32": ["MessageBoxReader"],
                "win64": ["Launcher", "WinIo", "Ostrel", "MessageBoxReader", "LauncherPreview"],
                "host": ["timeline_svg"]}


def parse(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="python3 -m tooling release",
                                     description=__doc__.split("\n\n")[0], epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--payload", type=Path,
                        help="the vendor's folder (default: our sample payload)")
    parser.add_argument("--sign-payload", action="store_true",
                        help="sign the payload's unsigned programs too")
    parser.add_argument("--attach-signatures", type=Path, metavar="DIR",
                        help="attach these published signatures instead of signing")
    parser.add_argument("--ca", type=Path, help="the CA the image's signatures must chain to")
    parser.add_argument("--out", type=Path, default=make.DEFAULT_OUT,
                        help="the release folder, replaced whole (default: dist/release)")
    parser.add_argument("--work", type=Path, default=make.DEFAULT_WORK,
                        help="where the disc is laid out and the test CA kept")
    parser.add_argument("--no-runs", action="store_true",
                        help="leave the runs under Wine out of the evidence page")
    parser.add_argument("--no-build", action="store_true",
                        help="take the builds as they are")
    if argv[:1] == ["extract"]:
        extract = argparse.ArgumentParser(prog="python3 -m tooling release extract")
        extract.add_argument("iso", type=Path)
        extract.add_argument("dest", type=Path)
        args = extract.parse_args(argv[1:])
        args.command = "extract"
        return args
    args = parser.parse_args(argv)
    args.command = "make"
    if args.out.suffix.lower() == ".iso":
        parser.error(f"--out names the release folder, which holds the image: not {args.out}")
    for name in ("payload", "attach_signatures", "ca"):
        path = getattr(args, name)
        if path is not None and not path.exists():
            parser.error(f"--{name.replace('_', '-')} {path} does not exist")
    if args.payload is not None and not args.payload.is_dir():
        parser.error(f"--payload {args.payload} is not a folder (the vendor's disc folder)")
    return args


def build(runs: bool) -> None:
    """Builds what the release is made of, and no more."""
    for preset, targets in RELEASE_TARGETS.items():
        targets = targets + (RUNS_TARGETS.get(preset, []) if runs else [])
        print(f"Building the {preset} preset: {', '.join(targets)}...", flush=True)
        processes.run(["cmake", "--preset", preset], cwd=layout.REPO, timeout=BUILD_LIMIT_S)
        processes.run(["cmake", "--build", "--preset", preset, "--target", *targets],
                      cwd=layout.REPO, timeout=BUILD_LIMIT_S)


def main(argv: list[str] | None = None) -> int:
    args = parse(sys.argv[1:] if argv is None else argv)
    if args.command == "extract":
        iso.extract(args.iso, args.dest)
        return 0
    try:
        return make_release(args)
    finally:
        # Nothing the release started outlives it, however it ends.
        errors.end_everything()


def make_release(args: argparse.Namespace) -> int:
    try:
        # A bad one is said before an hour of building.
        make.source_date_epoch()
        if not args.attach_signatures:
            signing.check_settings()
        if not args.no_build:
            build(runs=not args.no_runs and args.payload is None)
        release = make.make_release(args.out, args.work, args.payload, args.sign_payload,
                                    args.attach_signatures, args.ca, runs=not args.no_runs)
    except errors.USER_CAUSED as error:
        if isinstance(error, (KeyboardInterrupt, errors.Terminated)):
            errors.ending()  # before the line that says everything was ended
        code, reason = errors.classify(error)
        # The disc check's faults, one a line, are the reason itself.
        if isinstance(error, make.ReleaseError) and "\n" in str(error).strip():
            print(str(error).strip(), file=sys.stderr)
        print(f"release: nothing new was made, {args.out} is as it was: {reason}",
              file=sys.stderr)
        return code
    print("\n".join(release.check))
    image = release.image
    print(f"{image}: {image.stat().st_size} bytes, sha256 "
          f"{release.evidence.sha256 if release.evidence else ''}")
    done = "Attached the published signatures to" if args.attach_signatures else "Signed"
    print(f"{done} {', '.join(release.signed)}; the detached signatures are in "
          f"{release.folder / make.SIGNATURES}, the digests in {release.folder / 'SHA256SUMS'}, "
          f"the evidence page in {release.folder / make.EVIDENCE / 'evidence.html'}.")
    if release.unsigned:
        print(f"UNSIGNED: the payload's {', '.join(release.unsigned)} "
              "(--sign-payload signs them).")
    if release.matched:
        print(f"Identical to the image that {release.matched} lists.")
    for note in release.notes:
        print(f"WARNING: {note}.")
    if release.key and release.key.test_ca:
        print(f"TEST-SIGNED: signed by a throw-away test CA ({release.key.test_ca}) that no "
              "Windows trusts; set SIGN_PFX and SIGN_PASSWORD, or SIGN_PKCS11_* for a key in "
              "a token, to sign for release.")
    return 0

