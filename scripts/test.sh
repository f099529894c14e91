#!/usr/bin/env bash
# Runs every test: the logic on the host (under ASan and UBSan, and a short
# run of its fuzz targets), the tooling's own tests, both Windows builds with
# their checks, the signed release, the report pages in Chromium, the
# end-to-end suite under Wine on both builds (the 32-bit one on 64-bit and on
# 32-bit Windows), and clang-tidy over every source. Installs what it needs.
# Prints each stage's time at its end.
#
# On four cores or more, stages that need nothing of each other run side by
# side (each one's output shown whole as it ends), and the Wine suite runs
# on several workers. On fewer they run one after another, as the Wine
# suite's timings want a processor that is not taken.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
stages=()
running=()  # the sessions of the stages still running side by side
tidy_pid=""
finish() {
  local status=$?
  local environ pid prefix
  for pid in "${running[@]}" $tidy_pid; do
    kill -- "-$pid" 2>/dev/null || true
  done
  # The suite stops its own Wine; this covers a run cut short. Under
  # qemu-user a hung Wine process (seen: a services.exe) outlives its
  # server's end.
  for prefix in build/wine/*/system.reg build/wine/*/*/system.reg; do
    [ -f "$prefix" ] || continue
    prefix=$PWD/${prefix%/system.reg}
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
    for environ in /proc/[0-9]*/environ; do
      if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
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

timed() {
  local name=$1 took=$2 status=$3
  stages+=("$(printf '%-28s %4d s%s' "$name" "$took" "$( ((status == 0)) || echo "  FAILED")")")
}

stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  timed "$name" $((SECONDS - start)) "$status"
  return "$status"
}

# together NAME COMMAND [NAME COMMAND ...]: the stages side by side, each in
# a session of its own with its output in a log, shown as it ends; fails
# once all have ended if any failed. On few cores, one after another.
together() {
  local -A name_of=() start_of=()
  local pid status=0 result
  if ((cores < 4)); then
    while (($#)); do
      stage "$1" bash -c "$2" || return
      shift 2
    done
    return 0
  fi
  while (($#)); do
    setsid bash -c "$2" >"build/stages/$1.log" 2>&1 </dev/null &
    name_of[$!]=$1
    start_of[$!]=$SECONDS
    running+=("$!")
    shift 2
  done
  while ((${#name_of[@]})); do
    result=0
    wait -n -p pid "${!name_of[@]}" || result=$?
    echo "== ${name_of[$pid]}"
    cat "build/stages/${name_of[$pid]}.log"
    timed "${name_of[$pid]}" $((SECONDS - start_of[$pid])) "$result"
    ((result == 0)) || status=$result
    unset "name_of[$pid]"
    running=("${!name_of[@]}")
  done
  return "$status"
}

export PYTHONDONTWRITEBYTECODE=1
stage "install" scripts/install-deps.sh
rm -rf build/stages
mkdir -p build/stages

# clang-tidy waits for nothing the stages make but reads every source: it
# runs beside them, in a session of its own so that nothing of it outlives a
# failed stage, at the lowest priority so that it takes only the processor
# time they leave (the Wine stages leave much). A new session is a new
# scheduling group, whose own priority is the one that counts. The presets
# are configured first: clang-tidy reads their compile databases.
for preset in host fuzz win32 win64; do cmake --preset "$preset" >/dev/null; done
background_start=$SECONDS
setsid bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 scripts/tidy.sh' \
  >build/tidy.log 2>&1 </dev/null &
tidy_pid=$!

# The Wine suite on a worker for every two cores, eight at most, each with
# prefixes of its own copied from the ones made beside the builds.
e2e_workers=""
((cores < 4)) || e2e_workers="-n $((cores / 2 < 8 ? cores / 2 : 8))"

together \
  "host: build and tests" "cmake --workflow --preset host" \
  "fuzz (5 s a target)" "scripts/fuzz.sh 5" \
  "win32: build and checks" "cmake --workflow --preset win32" \
  "win64: build and checks" "cmake --workflow --preset win64" \
  "Wine prefixes" "/usr/bin/python3 -m tooling wine_prefixes"
# The suite runs the disc of the test-signed release, made here first.
stage "release: made" scripts/test-release.sh --make-only
# The tooling's fast tests are what a bare pytest runs (pytest.ini); some
# read the host build's programs.
together \
  "tooling tests" "/usr/bin/python3 -m pytest -q -m 'not leftovers'" \
  "release: tests" "scripts/test-release.sh --made -m 'not leftovers'" \
  "pages in Chromium" "/usr/bin/python3 -m pytest -q tests/tooling/reports/test_pages.py" \
  "end to end under Wine" "/usr/bin/python3 -m pytest -q -rs --durations=10 $e2e_workers tests/e2e"
# What a killed program left, any release or test of leftovers ends,
# machine-wide: those tests run with nothing else under way.
stage "killed programs' leftovers" \
  /usr/bin/python3 -m pytest -q -m leftovers tests/tooling/processes tests/tooling/release/test_together.py

echo "== clang-tidy (beside the stages)"
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
tidy_pid=""
cat build/tidy.log
timed "clang-tidy (beside them)" $((SECONDS - background_start)) "$tidy_status"
exit "$tidy_status"
