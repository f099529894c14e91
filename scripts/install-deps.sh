#!/usr/bin/env bash
# Installs what building and testing the launcher needs on a fresh Debian
# machine. Safe to run again; skips apt when everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev
  mingw-w64 binutils-mingw-w64
  wine wine64 xvfb xauth xdotool
  python3 python3-pytest
  xorriso osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
