#!/usr/bin/env bash
# Runs every test: the logic on the host (under ASan and UBSan, and a short
# run of its fuzz targets), the tooling's own tests, both Windows builds with
# their checks, the signed release, the report pages in Chromium, the
# end-to-end suite under Wine on both builds (the 32-bit one on 64-bit and on
# 32-bit Windows), and clang-tidy over every source. Installs what it needs
# first; then `python3 -m tooling test` runs the stages (tooling/stages.py)
# and prints each stage's time at its end, the install's included.
set -euo pipefail
cd "$(dirname "$0")/.."
export PYTHONDONTWRITEBYTECODE=1
# Before Python's packages exist: the install can't be a stage of the
# tooling's. Its time and status go to the table.
SECONDS=0
status=0
scripts/install-deps.sh || status=$?
exec /usr/bin/python3 -m tooling test --install-took "$SECONDS" --install-status "$status" "$@"
