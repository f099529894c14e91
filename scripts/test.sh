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
finish() {
  local status=$?
  local prefix environ pid
  [ -z "$tidy_pid" ] || kill -- "-$tidy_pid" 2>/dev/null || true
  # The suite stops its own Wine; this covers a run cut short.
  prefix=build/wine
  for arch in win64 win32; do
    [ -d "$prefix/$arch" ] || continue
    WINEPREFIX="$PWD/$prefix/$arch" /usr/lib/wine/wineserver -k 2>/dev/null || true
    # Under qemu-user a hung Wine process (seen: a services.exe) outlives
    # its server's end.
    for environ in /proc/[0-9]*/environ; do
      if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$PWD/$prefix/$arch"; then
        pid=${environ#/proc/}
        kill -9 "${pid%/environ}" 2>/dev/null || true
      fi
    done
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

# clang-tidy waits for nothing the stages make but reads every source: it
# runs beside them, in a session of its own so that nothing of it outlives a
# failed stage, at the lowest priority so that it takes only the processor
# time they leave (the Wine stage leaves much). A new session is a new
# scheduling group, whose own priority is the one that counts. The presets
# are configured first: clang-tidy reads their compile databases.
for preset in host fuzz win32 win64; do cmake --preset "$preset" >/dev/null; done
background_start=$SECONDS
setsid bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 scripts/tidy.sh' \
  >build/tidy.log 2>&1 &
tidy_pid=$!

stage "host: build and tests" cmake --workflow --preset host
# The tooling's fast tests are what a bare pytest runs (pytest.ini).
stage "tooling tests" /usr/bin/python3 -m pytest -q
stage "fuzz (5 s a target)" scripts/fuzz.sh 5
stage "win32: build and checks" cmake --workflow --preset win32
stage "win64: build and checks" cmake --workflow --preset win64
stage "release" scripts/test-release.sh
stage "pages in Chromium" /usr/bin/python3 -m pytest -q reports/tests/test_pages.py

stage "end to end under Wine" /usr/bin/python3 -m pytest -q -rs --durations=10 e2e

echo "== clang-tidy (beside the stages)"
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
tidy_pid=""
cat build/tidy.log
tidy_result=""
((tidy_status == 0)) || tidy_result="  FAILED"
stages+=("$(printf '%-28s %4d s%s' "clang-tidy (beside them)" $((SECONDS - background_start)) "$tidy_result")")
exit "$tidy_status"
