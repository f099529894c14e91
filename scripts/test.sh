#!/usr/bin/env bash
# Runs every test: the logic on the host (under ASan and UBSan, and a short
# run of its fuzz targets), the tooling's own tests, both Windows builds with
# their checks, the signed release, the report pages in Chromium, the
# end-to-end suite under Wine on both builds (the 32-bit one on 64-bit and on
# 32-bit Windows), and clang-tidy over every source. Installs what it needs.
# Prints each stage's time at its end.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
tidy_pid=""
prefixes_pid=""
finish() {
  local status=$?
  local prefix pid
  for pid in $tidy_pid $prefixes_pid; do kill -- "-$pid" 2>/dev/null || true; done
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
mkdir -p build

# Two jobs wait for nothing the stages make, in sessions of their own so
# that nothing of them outlives a failed stage: clang-tidy over every source,
# at the lowest priority, on the processor time the stages leave (the Wine
# stage leaves much); and the Wine prefixes, whose making under qemu-user
# mostly waits on Wine's own services. The presets are configured first:
# clang-tidy reads their compile databases.
for preset in host fuzz win32 win64; do cmake --preset "$preset" >/dev/null; done
background_start=$SECONDS
setsid nice -n 19 scripts/tidy.sh >build/tidy.log 2>&1 &
tidy_pid=$!
setsid nice -n 10 /usr/bin/python3 -m tools.wine_prefixes >build/wine-prefixes.log 2>&1 &
prefixes_pid=$!

stage "host: build and tests" cmake --workflow --preset host
stage "tooling tests" /usr/bin/python3 -m pytest -q commands tests/tooling wine/tests reports/tests/test_timeline.py
stage "fuzz (5 s a target)" scripts/fuzz.sh 5
stage "win32: build and checks" cmake --workflow --preset win32
stage "win64: build and checks" cmake --workflow --preset win64
stage "release" scripts/test-release.sh
stage "pages in Chromium" /usr/bin/python3 -m pytest -q reports/tests/test_pages.py

# Returns the background job's status; says its output and time.
finish_background() {
  local name=$1 pid=$2 log=$3 status=0
  wait "$pid" || status=$?
  echo "== $name (beside the stages)"
  cat "$log"
  local result=""
  ((status == 0)) || result="  FAILED"
  stages+=("$(printf '%-28s %4d s%s' "$name" $((SECONDS - background_start)) "$result")")
  return "$status"
}
finish_background "Wine prefixes" "$prefixes_pid" build/wine-prefixes.log
prefixes_pid=""
stage "end to end under Wine" /usr/bin/python3 -m pytest -q -rs --durations=10 e2e
finish_background "clang-tidy" "$tidy_pid" build/tidy.log
tidy_pid=""
