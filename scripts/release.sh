#!/usr/bin/env bash
# Makes the disc image a vendor ships, dist/drivers-and-utilities.iso: builds
# both presets (scripts/build.sh), then lays out the disc in build/release,
# signs its programs and libraries there and writes the ISO
# (release/disc_image.py says how the key and the recorded time are chosen).
# Without SIGN_PFX the image is test-signed by a throw-away CA.
#
#   SIGN_PFX=vortanex.pfx SIGN_PASSWORD=... scripts/release.sh [--work DIR] [--out ISO]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
exec /usr/bin/python3 -B release/disc_image.py make "$@"
