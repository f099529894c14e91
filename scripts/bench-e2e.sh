#!/usr/bin/env bash
# Benchmark, not a test: runs the sample disc's Launcher.exe under Wine N
# times per Windows and prints medians of the time from its start to the
# start of the setup program, the part beyond the fixed waits, and the sizes
# of the built files.
#
#   scripts/bench-e2e.sh [--no-build] [--runs N] [--windows win11,win10,win10-32bit] [--build 32|64]
#   scripts/bench-e2e.sh [--no-build] --file-list-mib 4,64 [--drive cd] [--runs N] [--windows win11,win10-32bit]
#
# --file-list-mib: the launcher's file list, with and without it,
# setup programs padded to each size; --drive cd: the disc read from a model
# of a 24x CD drive (tooling/drive/, through FUSE) instead of the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--no-build" ]; then shift; else scripts/build.sh; fi
exec /usr/bin/python3 -B -m tooling bench "$@"
