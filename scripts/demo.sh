#!/usr/bin/env bash
# Shows the launcher doing its job: installs what it needs, builds both
# Windows builds, lays out the sample disc with its Launcher.exe's file list
# filled as a release fills it (build/demo/disc), then runs the disc
# under Wine from CD drive D: and prints what happened, each listed file
# checked.
#
#   scripts/demo.sh [win11|win10|server2025|win10-32bit|win7] [--build 32|64]
#                   [--tool-delay MS] [--tool-skip] [--change FILE] [--drive cd]
#
# The first argument picks the Windows that Wine poses as (default win11);
# --build 64 runs the 64-bit build instead of the 32-bit one that ships;
# --change FILE runs a copy of the disc with one byte of that listed file
# changed, which the launcher must refuse; --drive cd serves the disc as D:
# through the model of a 24x CD. Exits non-zero when the launcher did not do
# what it should there.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
exec /usr/bin/python3 -B -m tooling demo "$@"
