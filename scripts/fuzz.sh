#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/, preset "fuzz") and runs each for a
# bounded time, one per core at a time: scripts/fuzz.sh [seconds per
# target, default 60]. Each starts from a copy of its committed seed corpus
# in build/fuzz, so the repository's corpus never changes. Prints every
# target's execution count; fails when a target crashes or finds a
# sanitizer error, leaving the input in build/fuzz/artifacts/ (make it a
# row of the unit's test table).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets=(fuzz_smbios_table fuzz_lenient_number fuzz_registry_text fuzz_windows_edition
         fuzz_program_judgement fuzz_file_list)

cmake --workflow --preset fuzz >/dev/null

work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work" build/fuzz/artifacts

run_target() {
  local target="$1"
  mkdir -p "$work/corpus/$target"
  cp tests/fuzz/corpus/"$target"/* "$work/corpus/$target/"
  build/fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$target-" "$work/corpus/$target" \
    >"$work/$target.log" 2>&1
}

status=0
report() {
  local target="$1" result="$2"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
  if [ "$result" -eq 0 ]; then
    printf '%-22s %12s executions in %ss\n' "$target" "${runs:-?}" "$seconds"
  else
    printf '%-22s FAILED (exit %s); the end of its log:\n' "$target" "$result"
    tail -n 30 "$work/$target.log"
    status=1
  fi
}

# One per core at a time.
at_once=$(nproc)
for ((i = 0; i < ${#targets[@]}; i += at_once)); do
  pids=()
  for target in "${targets[@]:i:at_once}"; do
    run_target "$target" &
    pids+=("$!")
  done
  for j in "${!pids[@]}"; do
    result=0
    wait "${pids[$j]}" || result=$?
    report "${targets[$((i + j))]}" "$result"
  done
done
exit "$status"
