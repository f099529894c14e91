#!/usr/bin/env bash
# The disc image's tests: makes a test-signed image in build/release-test
# (with its detached signatures and SHA256SUMS), checks it, broken discs and a
# vendor's disc with the disc check, and builds twice more from copies of the
# source in other folders, which must give the same bytes: once signing, once
# attaching the detached signatures. Ignores any SIGN_PFX: the checks need the
# test CA. The evidence pages leave out the runs under Wine: the end-to-end
# suite has them.
set -euo pipefail
cd "$(dirname "$0")/.."

work=build/release-test
export EVIDENCE_RUNS=0
env -u SIGN_PFX -u SIGN_PASSWORD -u SIGN_TIMESTAMP_URL \
  scripts/release.sh --work "$work" --out "$work/drivers-and-utilities.iso"
exec /usr/bin/python3 -B -m pytest release -q -p no:cacheprovider
