#!/usr/bin/env bash
# Runs every test: the logic on the host (also under ASan and UBSan, and its
# fuzz targets for a minute each), then both Windows builds with their
# checks, and the 64-bit build end to end under Wine. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

# The suite stops its own Wine; this covers a run cut short.
stop_wine() {
  if [ -d build/win64/e2e-prefix ]; then
    WINEPREFIX="$PWD/build/win64/e2e-prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
}
trap stop_wine EXIT

scripts/install-deps.sh
cmake --workflow --preset host
cmake --workflow --preset host-asan
scripts/fuzz.sh
cmake --workflow --preset win32
cmake --workflow --preset win64
