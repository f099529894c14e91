#!/usr/bin/env bash
# Shows the launcher doing its job: installs what it needs, builds the 64-bit
# launcher, its components and the sample disc, then runs Launcher.exe under
# Wine on a fresh copy of the disc and prints what happened.
#
#   scripts/demo.sh [win11|win10|server2025|win10-32bit|win7] [--tool-delay MS] [--tool-skip]
#
# The first argument picks the Windows that Wine poses as (default win11).
# Exits non-zero when the launcher did not do what it should there.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

mkdir -p build
echo "Building the 64-bit launcher, its components and the sample disc (log: build/demo-build.log)..."
if ! { cmake --preset win64 && cmake --build --preset win64; } >build/demo-build.log 2>&1; then
  tail -n 40 build/demo-build.log
  echo "demo: the build failed; the whole log is in build/demo-build.log" >&2
  exit 1
fi

exec /usr/bin/python3 -B sample-disc/run_demo.py "$@"
