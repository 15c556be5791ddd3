#!/usr/bin/env bash
# Builds the release binaries into build/bin (upravlo, mkupgrade).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPRAVLO_TESTS=OFF >/dev/null
cmake --build build
