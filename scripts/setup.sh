#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the demo need. Idempotent: runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-format
  zlib1g-dev libdeflate-dev libzstd-dev libgtest-dev libdivsufsort-dev libsodium-dev minisign
  libfltk1.3-dev fonts-dejavu-core xvfb xdotool imagemagick x11-utils
  libx11-dev libxext-dev libxft-dev libxrender-dev libxinerama-dev libxcursor-dev
  libxfixes-dev libfontconfig-dev
  bsdiff xdelta3 time strace
  osslsigncode openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
