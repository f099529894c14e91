#!/usr/bin/env bash
# Makes a release in dist/release, all or nothing: the signed disc image with
# its detached signatures, SHA256SUMS and evidence page. It installs what the
# release needs and hands over to `python3 -m tooling release`, whose --help
# lists the options: they are parsed there alone.
#
#   SIGN_PFX=vortanex.pfx SIGN_PASSWORD=... scripts/release.sh [--payload DIR [--sign-payload]]
#       [--ca CA.pem] [--out DIR] [--work DIR] [--no-runs]
#   scripts/release.sh --attach-signatures published/signatures [--payload DIR] [--ca CA.pem]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
exec /usr/bin/python3 -B -m tooling release "$@"
