#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy over every C++ source
# in the host, fuzz, win32 and win64 compile databases (configuring the
# presets first), two files at a time. The Windows sources are read as
# clang's mingw-w64 targets with the cross compiler's own libstdc++ headers.
# checks/fixtures/ is left out: its files are broken on purpose.
# scripts/tidy.sh [path prefix ...] limits the run to sources below those
# prefixes (such as e2e/ or platform/win32/). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tidy=clang-tidy-14
jobs=2

# The preset, and the mingw-w64 triple it targets (none for the host).
builds=("host:" "fuzz:" "win32:i686-w64-mingw32" "win64:x86_64-w64-mingw32")

status=0
for entry in "${builds[@]}"; do
  preset="${entry%%:*}"
  triple="${entry#*:}"
  cmake --preset "$preset" >/dev/null
  database="build/$preset"

  args=()
  if [ -n "$triple" ]; then
    # clang finds the mingw-w64 headers but not the libstdc++ of Debian's
    # "12-win32" cross compiler, so its C++ include folders are passed on.
    args+=("--extra-arg-before=--target=$triple")
    while read -r folder; do
      args+=("--extra-arg=-isystem$folder")
    done < <(echo | "$triple-g++" -xc++ -E -v - 2>&1 |
             sed -n '/#include <...>/,/End of search/p' | grep '^ .*/c++' | sed 's/^ //')
  fi

  mapfile -t sources < <(python3 - "$preset" "$database/compile_commands.json" "$root" "$@" <<'PY'
import json, os, sys
preset, database, root, prefixes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
seen = set()
for entry in json.load(open(database)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if not path.endswith(".cpp") or path.startswith(("build/", "checks/fixtures/", "..")):
        continue
    # The fuzz build holds the host's sources again; only its own are new.
    if preset == "fuzz" and not path.startswith("fuzz/"):
        continue
    if prefixes and not path.startswith(tuple(prefixes)):
        continue
    if path not in seen:
        seen.add(path)
        print(path)
PY
  )
  ((${#sources[@]})) || continue
  echo "== $preset: ${#sources[@]} sources"
  printf '%s\n' "${sources[@]}" |
    xargs -P "$jobs" -n 1 "$tidy" -p "$database" --quiet --warnings-as-errors='*' "${args[@]}" \
      2>/dev/null || status=1
done
exit "$status"
