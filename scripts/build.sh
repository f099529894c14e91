#!/usr/bin/env bash
# Builds both Windows presets and the host's plan matrix and file_list (the
# reader and writer of the launcher's list of the disc's files), and lays
# out the disc in dist/disc: the 32-bit launcher and components that ship,
# beside the sample setup programs and board-model tools
# (tooling/disc/layout.py says which file comes from where).
# Installs what it needs first. Logs in build/build-<preset>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
mkdir -p build
for preset in win32 win64; do
  echo "Building the $preset preset (log: build/build-$preset.log)..."
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"build/build-$preset.log" 2>&1; then
    tail -n 40 "build/build-$preset.log"
    echo "build: the $preset build failed; the whole log is in build/build-$preset.log" >&2
    exit 1
  fi
done
# The plans the demo, the reports and the disc check read, and the program
# that reads and writes the list of the disc's files for them.
echo "Building the plan matrix and file_list (log: build/build-host.log)..."
if ! { cmake --preset host && cmake --build --preset host --target plan_matrix file_list; } >build/build-host.log 2>&1; then
  tail -n 40 build/build-host.log
  echo "build: the plan matrix or file_list did not build; the whole log is in build/build-host.log" >&2
  exit 1
fi
/usr/bin/python3 -B -m tooling lay_out_disc dist/disc >/dev/null
echo "The disc is laid out in dist/disc."
