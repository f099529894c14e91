"""The Windows Wine poses as, and what they read from the host build's
plan_matrix: each pose's registry values are its label's sample Windows
(tests/doubles/SampleSystems.h, the table the host tests and the plan matrix
run on), with only Wine's own version setting written in Python; and
tooling/plans/matrix.py's reader of the sample systems and the launcher's
waits."""

from __future__ import annotations

import json
from dataclasses import asdict
from pathlib import Path

import pytest

from tooling.plans import matrix
from tooling.wine import poses
from tooling.wine import prefix as wp

BUILT = pytest.mark.skipif(
    not matrix.PLAN_MATRIX.is_file(),
    reason="the sample systems come from the host preset's plan_matrix: "
           "cmake --workflow --preset host")
WIN11 = {"label": "WIN11", "platform_id": 2, "major": 10, "minor": 0, "build_9x": 0,
         "product_type": "WinNT", "current_version": "6.3", "product_name": "Windows 10 Pro",
         "build_number": "22631"}


class Views:
    """A prefix as far as the registry's views go: a 64-bit one holds the
    32-bit copy of SOFTWARE too."""

    def __init__(self, arch: str):
        self.arch = arch

    software_views = wp.Prefix.software_views


def made_up_matrix(folder: Path, document: dict) -> Path:
    program = folder / "plan_matrix"
    program.write_text(f"#!/bin/sh\ncat <<'END'\n{json.dumps(document)}\nEND\n")
    program.chmod(0o755)
    return program


def test_the_reader_takes_the_waits_and_the_systems_from_the_matrix(tmp_path):
    program = made_up_matrix(tmp_path, {"rows": [], "wait_after_attempt_ms": [1500, 2500],
                                        "systems": [WIN11]})
    assert matrix.waits(program) == {1: 1500, 2: 2500}
    assert asdict(matrix.system_for("WIN11", program)) == WIN11
    with pytest.raises(KeyError, match="no sample system for WIN10"):
        matrix.system_for("WIN10", program)
    with pytest.raises(FileNotFoundError, match="is not built"):
        matrix.waits(tmp_path / "missing")


@BUILT
def test_the_waits_are_the_launchers_after_each_attempt():
    assert dict(matrix.WAIT_AFTER_ATTEMPT_MS) == matrix.waits()
    assert list(matrix.WAIT_AFTER_ATTEMPT_MS) == [1, 2]


@BUILT
@pytest.mark.parametrize("title", poses.WINDOWS)
@pytest.mark.parametrize("arch", ["win64", "win32"])
def test_each_windows_is_its_labels_sample_system(title, arch):
    windows = poses.WINDOWS[title]
    system = matrix.system_for(windows.label)
    values = {(v.key, v.name): v.data for v in windows.registry(Views(arch))}
    assert values.pop((poses.PRODUCT_OPTIONS_KEY, "ProductType")) == system.product_type
    views = Views(arch).software_views(poses.CURRENT_VERSION_KEY)
    assert len(views) == (2 if arch == "win64" else 1)
    is_nt10 = system.major >= 10
    for key in views:
        assert {name: values.pop((key, name)) for name in (
            "ProductName", "CurrentBuildNumber", "CurrentBuild", "CurrentVersion",
            "CurrentMajorVersionNumber", "CurrentMinorVersionNumber")} == {
            "ProductName": system.product_name, "CurrentBuildNumber": system.build_number,
            "CurrentBuild": system.build_number,
            # Wine's RtlGetVersion takes its numbers from these.
            "CurrentVersion": f"{system.major}.{system.minor}",
            "CurrentMajorVersionNumber": system.major if is_nt10 else None,
            "CurrentMinorVersionNumber": system.minor if is_nt10 else None}
    assert not values
    # None would delete Wine's own value, and the launcher would name no Windows.
    assert None not in (system.product_type, system.product_name, system.build_number)


def test_a_pose_is_its_windows_label_and_bitness():
    assert {name: (pose.label, pose.bits) for name, pose in poses.POSES.items()} == {
        "win11": ("WIN11", 64), "win10": ("WIN10", 64), "server2025": ("WIN2K25", 64),
        "win10-32bit": ("WIN10", 32), "win7": ("WIN7", 64)}
