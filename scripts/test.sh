#!/usr/bin/env bash
# Runs every test: the logic on the host (also under ASan and UBSan, and its
# fuzz targets for a minute each), clang-tidy over every source, both Windows
# builds with their checks, the signed disc image, then the end-to-end suite
# under Wine on both builds (the 32-bit one on 64-bit and on 32-bit
# Windows). Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

# The suite stops its own Wine; this covers a run cut short.
stop_wine() {
  local prefix
  for prefix in build/wine-e2e/win64 build/wine-e2e/win32; do
    [ -d "$prefix" ] && WINEPREFIX="$PWD/$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
}
trap stop_wine EXIT

scripts/install-deps.sh
cmake --workflow --preset host
cmake --workflow --preset host-asan
scripts/fuzz.sh
scripts/tidy.sh
cmake --workflow --preset win32
cmake --workflow --preset win64
scripts/test-release.sh
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest tools/test_pages.py -q -p no:cacheprovider
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest e2e -q -rs -p no:cacheprovider
