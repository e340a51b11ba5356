#!/usr/bin/env bash
# Builds the Debian package build-pkg/brvflashmate_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."

# help2man makes the man pages from the built programs' --help.
scripts/install-build-deps.sh dpkg-dev help2man
# The package is built with Qt 5, the default.
cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DFLASHMATE_QT_MAJOR=5 -DFLASHMATE_BUILD_MAN_PAGES=ON \
    -DFLASHMATE_BUILD_TESTS=OFF -DFLASHMATE_BUILD_TOOLS=OFF -DFLASHMATE_BUILD_BENCHMARKS=OFF
cmake --build build-pkg -j"$(nproc)"
(cd build-pkg && cpack -G DEB)
ls build-pkg/*.deb
