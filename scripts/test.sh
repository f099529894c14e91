#!/usr/bin/env bash
# Runs every test: the logic on the host, then both Windows builds with their
# checks, and the 64-bit build end to end under Wine. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --workflow --preset host
cmake --workflow --preset win32
cmake --workflow --preset win64
