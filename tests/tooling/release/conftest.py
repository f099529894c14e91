"""The release's tests use the disc tests' fixtures: the test-signed
release's key, releases in this process signed with it, and a vendor's
payload."""

from tests.tooling.disc.conftest import key, payload, test_signed, vendor_key  # noqa: F401 (fixtures)
