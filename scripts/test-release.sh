#!/usr/bin/env bash
# The release's tests: makes a test-signed release in build/release-test/release
# (image, detached signatures, SHA256SUMS, evidence page without runs),
# then checks it, broken discs and a vendor's disc with the disc check,
# builds it again from one clean copy of the source in another folder (once
# signing, once attaching the detached signatures), and shows that a failed
# release leaves the previous one as it was. Ignores any SIGN_PFX or token:
# the checks need the test CA. The evidence page's runs under Wine are the
# end-to-end suite's. Arguments go to pytest (-k NAME, --durations=0).
#
#   scripts/test-release.sh --make-only   makes the release and stops
#   scripts/test-release.sh --made ...    tests the one made before
# (scripts/test.sh makes it first, as the end-to-end suite runs its image.)
set -euo pipefail
cd "$(dirname "$0")/.."

work=build/release-test
if [ "${1:-}" = --made ]; then
  shift
else
  env -u SIGN_PFX -u SIGN_PASSWORD -u SIGN_TIMESTAMP_URL -u SIGN_PKCS11_MODULE \
    -u SIGN_PKCS11_KEY -u SIGN_PKCS11_CERT -u SIGN_PIN_FILE \
    scripts/release.sh --no-runs --work "$work" --out "$work/release"
  [ "${1:-}" != --make-only ] || exit 0
fi

# Building the release again from a clean copy takes longest by far (a
# build from nothing): it starts first, in a pytest of its own, and the
# other tests share the workers beside it. In one pytest it came last, as
# the workers take the tests in order, and the stage waited for it alone.
# A worker for every two cores, two at least and eight at most: the
# longest tests mostly wait for Wine.
workers=$(($(nproc) / 2))
((workers >= 2)) || workers=2
((workers <= 8)) || workers=8
clean_copy=tests/tooling/release/test_release.py::test_a_clean_copy_elsewhere_gives_identical_bytes
setsid /usr/bin/python3 -B -m pytest -q "$clean_copy" "$@" >"$work/clean-copy.log" 2>&1 &
clean_copy_pid=$!
trap 'kill -- "-$clean_copy_pid" 2>/dev/null || true' EXIT
status=0
/usr/bin/python3 -B -m pytest -q -n "$workers" --durations=15 tests/tooling/disc tests/tooling/release tests/tooling/reports/test_evidence.py tests/tooling/programs \
  --deselect "$clean_copy" "$@" || status=$?
clean_copy_status=0
wait "$clean_copy_pid" || clean_copy_status=$?
trap - EXIT
echo "== $clean_copy"
cat "$work/clean-copy.log"
# 5: the arguments (-k ...) left no test in that pytest; the stage fails
# only if they left none in either.
if ((status == 5 && clean_copy_status != 5)); then
  status=$clean_copy_status
elif ((clean_copy_status != 0 && clean_copy_status != 5)); then
  status=$clean_copy_status
fi
exit "$status"
