#!/usr/bin/env bash
# Builds Flashmate with its tests and runs the whole test suite.
# Tests that need real loop-mounted volumes run when started as root and skip otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-build-deps.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug -DFLASHMATE_QT_MAJOR=5 \
    -DFLASHMATE_BUILD_TESTS=ON
cmake --build build-tests -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-tests --output-on-failure -j"$(nproc)"
