"""Fixtures of the release's tests: the disc tests' key and vendor payload,
and releases made in this process signed with that key."""

from __future__ import annotations

import pytest

from disc.tests.conftest import key, payload, vendor_key  # noqa: F401 (fixtures)


@pytest.fixture
def test_signed(key, monkeypatch):  # noqa: F811 (the fixture imported above)
    """Releases in this process sign with the sample image's test key."""
    monkeypatch.setenv("SIGN_PFX", str(key.pfx))
    monkeypatch.setenv("SIGN_PASSWORD", key.password)
    monkeypatch.delenv("SIGN_TIMESTAMP_URL", raising=False)
