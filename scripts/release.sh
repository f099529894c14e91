#!/usr/bin/env bash
# Makes the disc image a vendor ships, dist/drivers-and-utilities.iso: builds
# both presets (scripts/build.sh), lays out the disc in build/release from
# the payload (the vendor's folder, else our sample one) and our files, signs
# ours (SHA-1 with SHA-256 nested), writes the ISO and checks it
# (release/disc_check.py); the detached signatures and SHA256SUMS go beside
# it. release/disc_image.py says how the key and the recorded time are
# chosen. Without SIGN_PFX the image is test-signed by a throw-away CA.
# Last, it writes the evidence page beside the image (evidence/evidence.html:
# digest, signer, sizes, the plan matrix and both builds' runs under Wine for
# each Windows the demo poses as, for the sample payload; EVIDENCE_RUNS=0
# leaves the runs out).
#
#   SIGN_PFX=vortanex.pfx SIGN_PASSWORD=... scripts/release.sh [--payload DIR [--sign-payload]]
#       [--ca CA.pem] [--work DIR] [--out ISO]
#   scripts/release.sh --attach-signatures published/signatures [--payload DIR] [--ca CA.pem]
#       the published image again, from this source and its detached signatures
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
# The disc check and the evidence page show the plan matrix.
{ cmake --preset host && cmake --build --preset host --target plan_matrix; } >build/build-host.log 2>&1 ||
  { tail -n 40 build/build-host.log; echo "release: the plan matrix did not build" >&2; exit 1; }
/usr/bin/python3 -B release/disc_image.py make "$@"

image=dist/drivers-and-utilities.iso
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [ "${args[i]}" = --out ] && image=${args[i + 1]}
done
# The runs are the sample payload's: a vendor's own programs aren't run here.
runs=(); [ "${EVIDENCE_RUNS:-1}" = 1 ] && [[ " $* " != *" --payload "* ]] || runs=(--no-runs)
/usr/bin/python3 -B tools/evidence.py --image "$image" --out "$(dirname "$image")/evidence" "${runs[@]}"
