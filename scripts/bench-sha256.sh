#!/usr/bin/env bash
# A benchmark, not a test: the launcher's own SHA-256 (product/platform/Sha256.cpp)
# against this machine's sha256sum on the same 64 MiB file, from the page
# cache (one untimed read first), N runs each (default 5), median and range
# in ms. Ours is built as the launcher is (-Os), natively, and for 32-bit
# Windows under Wine in the suite's 64-bit prefix (build/wine/win64, made by
# scripts/demo.sh or the e2e suite) when it and i686-w64-mingw32-g++ are
# there (its figure is the program's own, so Wine's start-up is not in it).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
out=build/bench-sha256
mkdir -p "$out"
file="$out/sample-64mib.bin"
[[ -f "$file" ]] || head -c $((64 * 1024 * 1024)) /dev/urandom >"$file"
cat "$file" >/dev/null

sources=(tests/bench/Sha256Bench.cpp product/platform/Sha256.cpp)
c++ -std=c++20 -Os -Iproduct "${sources[@]}" -o "$out/sha256_bench"
have_win=0
export WINEPREFIX="$PWD/build/wine/win64"
if command -v i686-w64-mingw32-g++ >/dev/null && [[ -d "$WINEPREFIX" ]]; then
  i686-w64-mingw32-g++ -std=c++20 -Os -static -Iproduct "${sources[@]}" -o "$out/sha256_bench.exe"
  have_win=1
fi

expected=$(sha256sum "$file" | cut -d' ' -f1)
ms_now() { date +%s%3N; }
summary() { sort -n | awk '{ v[NR] = $1 } END { printf "%d (%d-%d)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
check() { [[ "$1" == "$expected" ]] || { echo "digest differs: $1" >&2; exit 1; }; }

sums=() ours=() wins=()
for _ in $(seq "$runs"); do
  t0=$(ms_now); sha256sum "$file" >/dev/null; sums+=($(($(ms_now) - t0)))
  read -r digest ms _ < <("$out/sha256_bench" "$file"); check "$digest"; ours+=("$ms")
  if ((have_win)); then
    read -r digest ms _ < <(WINEDEBUG=-all wine "$out/sha256_bench.exe" "$(winepath -w "$file" 2>/dev/null)" | tr -d '\r')
    check "$digest"; wins+=("$ms")
  fi
done
echo "64 MiB, $runs runs, median (min-max) ms:"
echo "  sha256sum:                       $(printf '%s\n' "${sums[@]}" | summary)"
echo "  ours, native x86-64 -Os:         $(printf '%s\n' "${ours[@]}" | summary)"
((have_win)) && echo "  ours, i686 Windows -Os, Wine:    $(printf '%s\n' "${wins[@]}" | summary)"
((have_win)) && /usr/lib/wine/wineserver -k || true
