#!/usr/bin/env bash
# Builds both Windows presets, the release's 32-bit one (win32-release,
# whose launcher requires its file list), and the host's programs the tooling runs (the
# plan matrix, the program judgement, the timeline drawing, the reader and
# writer of the file list), and lays out the disc in
# dist/disc: the 32-bit launcher and components that ship, beside the sample
# setup programs and board-model tools (tooling/disc/layout.py says which
# file comes from where).
# Installs what it needs first. Logs in build/build-<preset>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
mkdir -p build
for preset in win32 win32-release win64; do
  echo "Building the $preset preset (log: build/build-$preset.log)..."
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"build/build-$preset.log" 2>&1; then
    tail -n 40 "build/build-$preset.log"
    echo "build: the $preset build failed; the whole log is in build/build-$preset.log" >&2
    exit 1
  fi
done
# The plans the demo, the reports and the disc check read, the program
# judgement the disc check runs, the drawing of the reports' timelines, and
# the reading and writing of the file list.
echo "Building the host's programs for the tooling (log: build/build-host.log)..."
if ! { cmake --preset host && cmake --build --preset host --target plan_matrix program_judgement timeline_svg file_list; } >build/build-host.log 2>&1; then
  tail -n 40 build/build-host.log
  echo "build: the host's programs for the tooling did not build; the whole log is in build/build-host.log" >&2
  exit 1
fi
/usr/bin/python3 -B -m tooling lay_out_disc dist/disc >/dev/null
echo "The disc is laid out in dist/disc."
