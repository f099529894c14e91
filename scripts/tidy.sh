#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy over every C++ source
# in the host, fuzz, win32 and win64 compile databases (configuring a preset
# that has none yet), a file per core at a time, each source once per target
# architecture: the host's x86-64 (host, fuzz and win64 share it, so win64
# reads only the Windows sources the host has none of) and win32's i686.
# On i686 a source that x86-64 has read and that holds the same code of ours
# there (tooling/programs/tidy_alike.py) gets only the checks whose findings depend on the
# target: its type widths and typedefs (size_t, long, wchar_t, LONG_PTR...)
# decide narrowing, widening and loop counters; any other check sees the
# same code and finds the same on both. A source whose code differs by
# target (an #if on it) gets every check on both.
# Headers are checked where they are included (HeaderFilterRegex).
# The Windows sources are read as clang's mingw-w64 targets with the cross
# compiler's own libstdc++ headers.
# tests/checks/fixtures/ is left out: its files are broken on purpose.
# scripts/tidy.sh [path prefix ...] limits the run to sources below those
# prefixes (such as tests/doubles/ or product/platform/win32/). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
tidy=clang-tidy-14
jobs=$(nproc)
# The checks whose findings depend on the target's types, run on i686 where
# the code is alike.
target_checks="-*,bugprone-narrowing-conversions,bugprone-implicit-widening-of-multiplication-result,\
bugprone-misplaced-widening-cast,bugprone-too-small-loop-variable,bugprone-fold-init-type,\
bugprone-signed-char-misuse,bugprone-sizeof-expression,bugprone-suspicious-memory-comparison,\
bugprone-string-integer-assignment,bugprone-swapped-arguments,bugprone-branch-clone,\
performance-no-int-to-ptr"

# The preset, its architecture and the mingw-w64 triple it targets (none
# for the host).
builds=("host:x86_64:" "fuzz:x86_64:" "win32:i686:i686-w64-mingw32"
        "win64:x86_64:x86_64-w64-mingw32")
seen=$(mktemp -d)
trap 'rm -rf "$seen"' EXIT

# The compile databases are read once, here, so that a build reconfiguring
# a preset meanwhile changes nothing for this run.
for entry in "${builds[@]}"; do
  IFS=: read -r preset arch triple <<<"$entry"
  [ -f "build/$preset/compile_commands.json" ] || cmake --preset "$preset" >/dev/null
  mkdir -p "$seen/db/$preset"
  cp "build/$preset/compile_commands.json" "$seen/db/$preset/"
done

status=0
for entry in "${builds[@]}"; do
  IFS=: read -r preset arch triple <<<"$entry"
  database="$seen/db/$preset"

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

  touch "$seen/$arch"
  if [ "$arch" = i686 ]; then
    others=()
    for other in host fuzz win64; do others+=("$seen/db/$other/compile_commands.json"); done
    /usr/bin/python3 -m tooling tidy_alike "$root" "$database/compile_commands.json" "${others[@]}" -- "$@" \
      >"$seen/alike"
    mapfile -t sources < <(sed -n 's/^differs //p' "$seen/alike")
    mapfile -t alike < <(sed -n 's/^alike //p' "$seen/alike")
    if ((${#alike[@]})); then
      echo "== $preset: ${#alike[@]} sources alike on x86-64, target-dependent checks only"
      printf '%s\n' "${alike[@]}" |
        xargs -P "$jobs" -n 1 "$tidy" -p "$database" --quiet --warnings-as-errors='*' \
          --checks="$target_checks" "${args[@]}" 2>/dev/null || status=1
    fi
  else
    mapfile -t sources < <(/usr/bin/python3 -m tooling tidy_sources "$seen/$arch" "$database/compile_commands.json" "$root" "$@")
  fi
  ((${#sources[@]})) || continue
  echo "== $preset: ${#sources[@]} sources"
  printf '%s\n' "${sources[@]}" |
    xargs -P "$jobs" -n 1 "$tidy" -p "$database" --quiet --warnings-as-errors='*' "${args[@]}" \
      2>/dev/null || status=1
done
exit "$status"
