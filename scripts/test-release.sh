#!/usr/bin/env bash
# The release's tests (python3 -m tooling test release --help says what they
# show): makes a test-signed release in build/release-test/release, then
# checks it. Arguments go to pytest (-k NAME, --durations=0). Installs what
# it needs first.
#
#   scripts/test-release.sh --make-only   makes the release and stops
#   scripts/test-release.sh --made ...    tests the one made before
# (scripts/test.sh makes it first, as the end-to-end suite runs its image.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
exec /usr/bin/python3 -B -m tooling test release "$@"
