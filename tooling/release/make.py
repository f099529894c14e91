"""A release, all or nothing: the disc image a vendor ships, with what goes
beside it, made in a staging folder, checked there, and only then put in
place of the previous release in one step. A release that fails leaves the
previous one exactly as it was.

A release folder holds
  drivers-and-utilities.iso  a payload (the vendor's folder, or our sample
                             one) with our Launcher.exe, WinIo.dll,
                             Ostrel.dll (the release build, dist/win32-release,
                             whose launcher requires its file list) and
                             autorun.inf added (tooling/disc/layout.py),
                             our files Authenticode-signed for every Windows
                             from XP on, Launcher.exe only once the file
                             list (the files it loads and starts) is written
                             into it (tooling/disc/file_list.py), and no launcher
                             without one, checked by the disc check;
  signatures/NAME.p7s        the detached signature of every file it signed;
  SHA256SUMS                 the image's and the signatures' digests;
  evidence/evidence.html     the evidence page (tooling/reports/evidence.py);
  support/LauncherPreview.exe  what the launcher would do on a PC, for QA
                             and support (the 32-bit build, signed like
                             our files, the same file list written into its own
                             slot; not on the disc).

A payload's programs keep their signatures; unsigned ones are reported and
signed only with sign_payload (the sample payload, ours, always is).

With `attach` the signed image is made without any key: the unsigned files
are built as usual and the published signatures put back on them. From the
same commit (and payload) that gives the published image byte for byte;
when a SHA256SUMS lies beside the signatures, the image must match it.

Environment: SIGN_PFX and SIGN_PASSWORD, the signing key (PKCS#12) and its
password; or SIGN_PKCS11_MODULE, SIGN_PKCS11_KEY, SIGN_PKCS11_CERT and
SIGN_PIN_FILE, a key kept in a token (tooling/disc/signing.py); without either a
throw-away test CA and signer are made in WORK/test-ca and kept for later
builds. SIGN_TIMESTAMP_URL, an RFC 3161 time-stamping service for both
signatures. SOURCE_DATE_EPOCH, the time written into signatures and the
image; by default the commit's time. The
image is checked against `ca`, else the test CA when test-signed, else this
machine's CAs.
"""

from __future__ import annotations

import ctypes
import errno
import os
import secrets
import shutil
from dataclasses import dataclass, field
from pathlib import Path

from tooling import processes
from tooling import errors
from tooling.processes import locks
from tooling.disc import check, file_list, iso, layout, pe, signing, sums
from tooling.reports import evidence

# Where make_release puts a release unless told otherwise.
DEFAULT_OUT = layout.REPO / "dist" / "release"
DEFAULT_WORK = layout.REPO / "build" / "release"
EVIDENCE = "evidence"
SIGNATURES = "signatures"
SUPPORT = "support"
# Its path in the release, as its detached signature is named.
PREVIEW = f"{SUPPORT}/{layout.PREVIEW}"
LAUNCHER = "Launcher.exe"
# What a release folder holds; an existing folder with anything else in it
# is not one, and is never replaced.
RELEASE_ENTRIES = {layout.IMAGE_NAME, SIGNATURES, sums.SUMS, EVIDENCE, SUPPORT}
# In the work folder: held by the release that uses it.
LOCK = ".lock"


class ReleaseError(errors.UserError):
    pass


# The latest time a release can hold, the tightest of: the image's file
# dates, years 1900-2155 (a byte after 1900); its volume's, 4-digit years;
# a PE header's date, 32-bit seconds (2106); and our signatures' signing
# time, an ASN.1 UTCTime, years 1950-2049: osslsigncode signs a later one
# with no signing time at all ("Signing time: N/A").
LATEST_EPOCH = 2524607999  # 2049-12-31 23:59:59 UTC


def source_date_epoch() -> int:
    if os.environ.get("SOURCE_DATE_EPOCH"):
        text = os.environ["SOURCE_DATE_EPOCH"]
        if not text.isascii() or not text.isdigit():
            raise errors.EnvironmentProblem(
                f"SOURCE_DATE_EPOCH is {text!r}, not a number of seconds since 1970")
        if int(text) > LATEST_EPOCH:
            raise errors.EnvironmentProblem(
                f"SOURCE_DATE_EPOCH is {text}, past {LATEST_EPOCH} (2049-12-31 23:59:59 UTC), "
                "the latest signing time a signature holds (ASN.1 UTCTime)")
        return int(text)
    try:
        return int(processes.run(["git", "-C", str(layout.REPO), "log", "-1", "--format=%ct"],
                                 timeout=60).stdout.strip())
    except (processes.CommandFailed, ValueError) as error:
        raise ReleaseError("no SOURCE_DATE_EPOCH and no commit time to take it from") from error


@dataclass
class Release:
    folder: Path
    key: signing.SigningKey | None  # None when the signatures were attached
    signed: list[str]               # paths on the disc of the files it signed
    unsigned: list[str]             # the payload's programs left unsigned
    check: list[str]                # the disc check's lines
    evidence: evidence.Evidence | None = None
    matched: Path | None = None     # the SHA256SUMS the image was found identical to
    notes: list[str] = field(default_factory=list)

    @property
    def image(self) -> Path:
        return self.folder / layout.IMAGE_NAME


def make_release(out: Path = DEFAULT_OUT, work: Path = DEFAULT_WORK, payload: Path | None = None,
                 sign_payload: bool = False, attach: Path | None = None, ca: Path | None = None,
                 runs: bool = True, say=print) -> Release:
    """Makes the release in a staging folder beside `out` and puts it in
    place of `out` once it is complete and checked. Raises ReleaseError
    (or processes.CommandFailed, OSError, errors.EnvironmentProblem) with
    `out` untouched. Waits, saying so, while another release uses `work`;
    first ends what a killed run left running (processes.end_leftovers)."""
    out = out.resolve()
    out.parent.mkdir(parents=True, exist_ok=True)
    if left := processes.end_leftovers():
        say(f"Ended what a killed run left running: {', '.join(sorted(set(left)))}")
    # The disc is laid out, and the test CA kept, in `work`: one release
    # at a time uses it; another one waits.
    with locks.held(work / LOCK, f"the work folder {work}", say):
        return _make_in_place(out, work, payload, sign_payload, attach, ca, runs, say)


def _make_in_place(out: Path, work: Path, payload: Path | None, sign_payload: bool,
                   attach: Path | None, ca: Path | None, runs: bool, say) -> Release:
    if left := remove_leftovers(out):
        say(f"Removed what a stopped release left beside {out.name}: {', '.join(left)}")
    refuse_foreign(out)
    # os.mkdir gives the folder the rights umask gives any new one; a
    # release is for others to read.
    staging = out.with_name(f"{_staging_prefix(out)}{os.getpid()}-{secrets.token_hex(4)}")
    staging.mkdir()
    try:
        release = _make(staging, work, payload, sign_payload, attach, ca, runs, say)
        swapped = replace_folder(staging, out)
    except BaseException:
        with processes.signals_held():
            shutil.rmtree(staging, ignore_errors=True)
        raise
    release.folder = out
    # The new release is in place: what is left of the previous one is a
    # warning, never a reason to say that nothing was made.
    if swapped.leftover:
        release.notes.append(f"the previous release could not be removed wholly; what is left "
                             f"of it is in {swapped.leftover} ({swapped.reason}), which the next "
                             "release removes")
    return release


def _staging_prefix(out: Path) -> str:
    return f".{out.name}.staging-"


def _aside(out: Path) -> Path:
    return out.with_name(f".{out.name}.previous")


def remove_leftovers(out: Path) -> list[str]:
    """Removes the staging folders of releases of `out` that were killed
    (their process is gone), and puts back a previous release that was
    left aside between two renames; what it did, by name."""
    left = []
    for path in sorted(out.parent.glob(_staging_prefix(out) + "*")):
        pid = path.name[len(_staging_prefix(out)):].split("-")[0]
        if pid.isdigit() and _alive(int(pid)) and int(pid) != os.getpid():
            continue  # another release of the same folder, still at work
        left.append(_removed(path))
    aside = _aside(out)
    if aside.is_dir() and out.is_dir():
        left.append(_removed(aside))
    elif aside.is_dir():
        aside.rename(out)
        left.append(f"{aside.name} (put back as {out.name})")
    return left


def _removed(path: Path) -> str:
    """Removes what an earlier release left; its name, and what is still
    there (something busy, such as a mount) is said, not fatal."""
    try:
        shutil.rmtree(path)
    except OSError as error:
        return f"{path.name} (not wholly: {error.strerror or error})"
    return path.name


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def refuse_foreign(out: Path) -> None:
    """An existing `out` must be a release folder: it is replaced whole."""
    if out.exists() and not out.is_dir():
        raise ReleaseError(f"{out} is a file, not a release folder")
    if out.is_dir():
        foreign = sorted(p.name for p in out.iterdir() if p.name not in RELEASE_ENTRIES)
        if foreign:
            raise ReleaseError(f"{out} holds {', '.join(foreign)}, so it is no release folder, "
                               "and a release replaces its folder whole; name another")


def _make(folder: Path, work: Path, payload: Path | None, sign_payload: bool,
          attach: Path | None, ca: Path | None, runs: bool, say) -> Release:
    epoch = source_date_epoch()
    try:
        files = layout.disc_files(layout.RELEASE_BUILD, payload=payload)
    except layout.PayloadError as error:
        raise ReleaseError(str(error)) from error
    disc_folder = layout.lay_out(work / "disc", files)
    programs = [name for name in sorted(files)
                if (disc_folder / name).is_file() and pe.is_pe(disc_folder / name)]
    ours = [name for name in programs if name in layout.LAUNCHER_FILES]
    unsigned = [name for name in programs
                if name not in ours and not pe.is_signed(disc_folder / name)]
    preview = folder / PREVIEW
    preview.parent.mkdir(parents=True)
    shutil.copyfile(layout.preview(32), preview)
    # The preview beside the disc must be the build of its Launcher.exe:
    # another loads the disc's libraries otherwise and stops at once.
    built_for = {name: getattr(pe.read(path), "machine", None)
                 for name, path in (("Launcher.exe", disc_folder / "Launcher.exe"),
                                    (PREVIEW, preview))}
    if None in built_for.values() or len(set(built_for.values())) != 1:
        raise ReleaseError(f"{PREVIEW} is not the build of the disc's Launcher.exe: {built_for}")
    # Path in the release -> the file signed there.
    signable = {name: disc_folder / name for name in programs}
    signable[PREVIEW] = preview
    key, expected = None, None
    if attach:
        published = {p.relative_to(attach).as_posix()[:-len(signing.SIGNATURE_SUFFIX)]: p
                     for p in attach.rglob("*" + signing.SIGNATURE_SUFFIX)}
        to_sign = [name for name in signable if name in published]
        absent = (sorted({*ours, PREVIEW} - set(to_sign))
                  + sorted(set(published) - set(signable)))
        if absent:
            raise ReleaseError(f"{attach} does not fit this disc: no signature for, or no file "
                               f"to attach to: {', '.join(absent)}")
        if (attach.parent / sums.SUMS).is_file():
            expected = attach.parent / sums.SUMS
        ca = ca or signing.SYSTEM_CAS
        for name, file in in_signing_order(to_sign, signable, disc_folder):
            try:
                signing.attach_signature(file, published[name], ca)
            except signing.SignatureMismatch as error:
                raise ReleaseError(str(error)) from error
    else:
        key = signing.signing_key(work)
        ca = ca or key.test_ca or signing.SYSTEM_CAS
        to_sign = ours + [PREVIEW] + (unsigned if payload is None or sign_payload else [])
        signing.sign_each(in_signing_order(to_sign, signable, disc_folder), key, epoch)
    unsigned = [name for name in unsigned if name not in to_sign]
    for name in to_sign:
        signing.extract_signature(signable[name], folder / SIGNATURES
                                  / (name + signing.SIGNATURE_SUFFIX))
    image = iso.make_iso(disc_folder, folder / layout.IMAGE_NAME, epoch)
    sums.write_sums(folder, [image, preview,
                             *(folder / SIGNATURES).rglob("*" + signing.SIGNATURE_SUFFIX)])

    lines = check.check_disc(image, [ca], built=layout.dist_dir(layout.RELEASE_BUILD))
    faults = [line for line in lines if line.startswith("FAIL")]
    if faults:
        hint = ("\n(--ca names the CA your key chains to)"
                if any("does not chain" in fault for fault in faults) else "")
        raise ReleaseError("the disc check rejects the image:\n" + "\n".join(faults) + hint)
    if expected and (differ := sums.differences(folder / sums.SUMS, expected)):
        what = ("the image differs from the one" if layout.IMAGE_NAME in differ
                else f"{', '.join(differ)} differ from the files")
        raise ReleaseError(f"{what} that {expected} lists (another commit, payload or "
                           "SOURCE_DATE_EPOCH?)")
    matched = expected

    # The runs are the sample payload's: a vendor's own programs aren't run here.
    say("Writing the evidence page" + (", with runs under Wine..." if runs and payload is None
                                      else "..."))
    found = evidence.gather(image, folder / EVIDENCE, work / "evidence",
                            runs=runs and payload is None,
                            why_no_runs="" if payload is None else
                            "a vendor's own programs are not run here")
    evidence.write_page(found, folder / EVIDENCE)
    if found.failed_runs():
        raise ReleaseError("the launcher did not do what it should under Wine:\n"
                           + "\n".join(found.failed_runs()))
    return Release(folder, key, to_sign, unsigned, lines, found, matched)


# The files the file list goes into, by their path in the release ->
# whether they must have a slot for it. The preview checks the disc's
# libraries against the same file list as the launcher before it loads them.
FILE_LIST_CARRIERS = {LAUNCHER: True, PREVIEW: True}


def in_signing_order(names: list[str], files: dict[str, Path], disc_folder: Path):
    """(name, file) of `names` as they are to be signed: the files that
    carry the file list last, the file list written into them just before,
    once every file it lists is as it will be on the disc, so that their
    signatures cover it. A launcher without a file list is refused
    before it is signed: it would load and start whatever it finds under
    our name."""
    carriers = {name: files[name] for name in names if name in FILE_LIST_CARRIERS}
    others = [name for name in names if name not in carriers]
    # Before anything is signed: a token's signing may be slow or counted.
    for name in others:
        refuse_launcher_without_file_list(name, files[name])
    yield from ((name, files[name]) for name in others)
    if carriers:
        write_file_list(disc_folder, carriers)
    for name, file in carriers.items():
        refuse_launcher_without_file_list(name, file)
        yield name, file


def write_file_list(disc_folder: Path, carriers: dict[str, Path]) -> None:
    """Writes the file list, the files the launcher loads and starts as they
    lie in `disc_folder`, into the slot of each unsigned file of
    `carriers`."""
    try:
        entries = file_list.entries_of(disc_folder)
    except FileNotFoundError as error:
        raise ReleaseError(f"the disc has no {Path(error.filename).relative_to(disc_folder)}, "
                           "which the launcher loads or starts and its file list must "
                           "name") from error
    for name, file in carriers.items():
        try:
            file.write_bytes(file_list.written(file.read_bytes(), entries))
        except file_list.FileListError as error:
            if isinstance(error, file_list.NoSlot) and not FILE_LIST_CARRIERS[name]:
                continue
            raise ReleaseError(f"no file list can go into {name}: {error}") from error


def refuse_launcher_without_file_list(name: str, file: Path) -> None:
    """A file with an unfilled slot for the file list (our launcher as
    built, wherever it lies, a developer's build or a release build's) is
    refused the product's signature."""
    data = file.read_bytes()
    try:
        unfilled, release_build = file_list.is_unfilled(data), file_list.required(data)
    except file_list.FileListError:
        return  # no slot of ours: not our launcher
    if unfilled and release_build:
        raise ReleaseError(f"{name} is a launcher without its file list (its .dlist slot is "
                           "unfilled), a release build, which stops at once without one: it is "
                           "not signed with the product's key")
    if unfilled:
        raise ReleaseError(f"{name} is a launcher without its file list (its .dlist slot is "
                           "unfilled), and a launcher without one loads and starts whatever it "
                           "finds: it is not signed with the product's key")


@dataclass
class Swapped:
    """What is left of the previous release once the new one is in place."""
    leftover: Path | None = None
    reason: str = ""


def replace_folder(new: Path, old: Path) -> Swapped:
    """Puts `new` in place of `old` in one step where the file system can
    swap two folders (renameat2's RENAME_EXCHANGE), else in two renames
    with the old folder put back should the second fail. A swap that fails
    for any other reason raises OSError with both folders as they were.
    Once `new` is in place nothing raises: a previous release that can't be
    removed wholly is returned as left over."""
    if not old.exists():
        new.rename(old)
        return Swapped()
    if _exchange(new, old):
        return _remove_previous(new)  # now the previous release
    aside = _aside(old)
    shutil.rmtree(aside, ignore_errors=True)
    old.rename(aside)
    try:
        new.rename(old)
    except BaseException:
        aside.rename(old)
        raise
    return _remove_previous(aside)


def _remove_previous(previous: Path) -> Swapped:
    with processes.signals_held():  # the swap is done: the clean-up is not cut short
        try:
            shutil.rmtree(previous)
        except OSError as error:
            return Swapped(previous, f"{error.filename}: {error.strerror or error}")
    return Swapped()


# The kernel or file system that can't swap says so with one of these.
CANNOT_EXCHANGE = {errno.ENOSYS, errno.EINVAL}
_AT_FDCWD = -100
_RENAME_EXCHANGE = 2


def _renameat2(a: Path, b: Path) -> int:
    """renameat2(RENAME_EXCHANGE) on the two paths: 0, else its errno."""
    try:
        call = ctypes.CDLL(None, use_errno=True).renameat2
    except AttributeError:  # a C library older than the call
        return errno.ENOSYS
    call.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                     ctypes.c_uint]
    call.restype = ctypes.c_int
    if call(_AT_FDCWD, os.fsencode(a), _AT_FDCWD, os.fsencode(b), _RENAME_EXCHANGE) == 0:
        return 0
    return ctypes.get_errno()


def _exchange(a: Path, b: Path) -> bool:
    """Swaps two folders in one step; False where this system can't."""
    code = _renameat2(a, b)
    if code == 0:
        return True
    if code in CANNOT_EXCHANGE:
        return False
    raise OSError(code, f"{b} could not be swapped with the new release: {os.strerror(code)}")
