#!/usr/bin/env bash
# The release's tests: makes a test-signed release in build/release-test/release
# (image, detached signatures, SHA256SUMS, evidence page without runs),
# then checks it, broken discs and a vendor's disc with the disc check,
# builds it again from one clean copy of the source in another folder (once
# signing, once attaching the detached signatures), and shows that a failed
# release leaves the previous one as it was. Ignores any SIGN_PFX or token:
# the checks need the test CA. The evidence page's runs under Wine are the end-to-end
# suite's.
set -euo pipefail
cd "$(dirname "$0")/.."

work=build/release-test
env -u SIGN_PFX -u SIGN_PASSWORD -u SIGN_TIMESTAMP_URL -u SIGN_PKCS11_MODULE \
  -u SIGN_PKCS11_KEY -u SIGN_PKCS11_CERT -u SIGN_PIN_FILE \
  scripts/release.sh --no-runs --work "$work" --out "$work/release"
exec /usr/bin/python3 -B -m pytest -q -n 2 disc release reports/tests/test_evidence.py
