#!/usr/bin/env bash
# The demo: builds everything, then shows what works so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
echo "demo: the installer and its builder are being built up; so far: build/bin/upravlo"
