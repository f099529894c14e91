#!/usr/bin/env bash
# Runs every test: the logic on the host (also under ASan and UBSan, and a
# short run of its fuzz targets), the tooling's own tests, clang-tidy over
# every source, both Windows builds with their checks, the signed release,
# the report pages in Chromium, then the end-to-end suite under Wine on both
# builds (the 32-bit one on 64-bit and on 32-bit Windows). Installs what it
# needs. Prints each stage's time at its end.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
finish() {
  local status=$?
  local prefix
  # The suite stops its own Wine; this covers a run cut short.
  prefix=build/wine
  for arch in win64 win32; do
    [ -d "$prefix/$arch" ] && WINEPREFIX="$PWD/$prefix/$arch" /usr/lib/wine/wineserver -k 2>/dev/null || true
  done
  echo
  echo "Stage times (total $((SECONDS / 60)) min $((SECONDS % 60)) s):"
  printf '  %s\n' "${stages[@]}"
  exit "$status"
}
trap finish EXIT

stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    stages+=("$(printf '%-28s %4d s' "$name" $((SECONDS - start)))")
  else
    local status=$?
    stages+=("$(printf '%-28s %4d s  FAILED' "$name" $((SECONDS - start)))")
    return "$status"
  fi
}

export PYTHONDONTWRITEBYTECODE=1
stage "install" scripts/install-deps.sh
stage "host: build and tests" cmake --workflow --preset host
stage "tooling tests" /usr/bin/python3 -m pytest -q commands tests/tooling wine/tests reports/tests/test_timeline.py
stage "host under sanitizers" cmake --workflow --preset host-asan
stage "fuzz (5 s a target)" scripts/fuzz.sh 5
stage "clang-tidy" scripts/tidy.sh
stage "win32: build and checks" cmake --workflow --preset win32
stage "win64: build and checks" cmake --workflow --preset win64
stage "release" scripts/test-release.sh
stage "pages in Chromium" /usr/bin/python3 -m pytest -q reports/tests/test_pages.py
stage "end to end under Wine" /usr/bin/python3 -m pytest -q -rs e2e
