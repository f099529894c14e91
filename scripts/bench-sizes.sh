#!/usr/bin/env bash
# Prints the size of every file of both Windows builds and of their
# LauncherPreview.exe, building a preset first when its dist folder has no
# Launcher.exe yet (pass --rebuild to build both anyway). A benchmark: the
# win32 preset's check size.Launcher.exe is what fails a 32-bit Launcher.exe
# over 128 KiB; here going over is flagged.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=$((128 * 1024))
rebuild=0
[[ "${1:-}" == "--rebuild" ]] && rebuild=1

for preset in win32 win64; do
  dist="dist/$preset"
  if ((rebuild)) || [[ ! -f "$dist/Launcher.exe" ]]; then
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" >/dev/null
  fi
  echo "$dist:"
  for file in "$dist"/* "build/$preset/preview/LauncherPreview.exe"; do
    [[ -f "$file" ]] || continue
    size=$(stat -c %s "$file")
    note=""
    if [[ "$preset" == win32 && "$(basename "$file")" == Launcher.exe ]] && ((size > limit)); then
      note="  <-- over the 128 KiB aim by $(((size - limit + 1023) / 1024)) KiB"
    fi
    printf '  %-20s %9d bytes %7.1f KiB%s\n' "$(basename "$file")" "$size" \
      "$(awk "BEGIN { print $size / 1024 }")" "$note"
  done
done
