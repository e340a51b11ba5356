#!/usr/bin/env bash
# Builds Flashmate and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-build-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLASHMATE_BUILD_TESTS=OFF
cmake --build build --target brvFlashmate -j"$(nproc)"
exec build/brvFlashmate "$@"
