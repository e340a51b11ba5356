#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-build-deps.sh
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DFLASHMATE_SANITIZE=ON \
    -DFLASHMATE_BUILD_TESTS=ON -DFLASHMATE_BUILD_TOOLS=OFF -DFLASHMATE_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
QT_QPA_PLATFORM=offscreen ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
