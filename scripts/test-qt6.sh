#!/usr/bin/env bash
# Builds Flashmate, its tests, tools and benchmarks with Qt 6 (build folder build-qt6) and runs
# the whole test suite. The default build stays Qt 5 (scripts/test.sh); run the two suites one
# after the other, never at once: their root-only tests share the loop devices and labels.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-build-deps.sh --qt6
cmake -S . -B build-qt6 -DCMAKE_BUILD_TYPE=Debug -DFLASHMATE_QT_MAJOR=6 -DFLASHMATE_BUILD_TESTS=ON
cmake --build build-qt6 -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-qt6 --output-on-failure -j"$(nproc)"
