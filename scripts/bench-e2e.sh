#!/usr/bin/env bash
# Benchmark, not a test: runs Launcher.exe under Wine on the sample disc N
# times per Windows and prints medians of the time from its first component
# call to the start of the setup program, the part beyond the fixed waits,
# and the sizes of the built files in dist/win32 and dist/win64.
#
#   scripts/bench-e2e.sh [--no-build] [--runs N] [--windows win11,win10,win10-32bit]
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
if [ "${1:-}" = "--no-build" ]; then build=0; shift; fi

if ((build)); then
  mkdir -p build
  echo "Building the win64 and win32 presets (log: build/bench-build.log)..."
  if ! { cmake --preset win64 && cmake --build --preset win64 &&
         cmake --preset win32 && cmake --build --preset win32; } >build/bench-build.log 2>&1; then
    tail -n 40 build/bench-build.log
    echo "bench-e2e: the build failed; the whole log is in build/bench-build.log" >&2
    exit 1
  fi
fi

exec /usr/bin/python3 -B sample-disc/bench_e2e.py "$@"
