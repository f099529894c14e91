#!/usr/bin/env bash
# Makes the disc image a vendor ships, dist/drivers-and-utilities.iso: builds
# both presets (scripts/build.sh), lays out the disc in build/release from
# the payload (the vendor's folder, else our sample one) and our files, signs
# ours (SHA-1 with SHA-256 nested), writes the ISO and checks it
# (release/disc_check.py); the detached signatures and SHA256SUMS go beside
# it. release/disc_image.py says how the key and the recorded time are
# chosen. Without SIGN_PFX the image is test-signed by a throw-away CA.
#
#   SIGN_PFX=vortanex.pfx SIGN_PASSWORD=... scripts/release.sh [--payload DIR [--sign-payload]]
#       [--ca CA.pem] [--work DIR] [--out ISO]
#   scripts/release.sh --attach-signatures published/signatures [--payload DIR] [--ca CA.pem]
#       the published image again, from this source and its detached signatures
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
exec /usr/bin/python3 -B release/disc_image.py make "$@"
