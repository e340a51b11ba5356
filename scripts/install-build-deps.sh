#!/usr/bin/env bash
# Installs the Debian packages that building and testing Flashmate needs, if any is missing.
#   scripts/install-build-deps.sh [--qt6] [EXTRA-PACKAGE...]
# --qt6 adds what the Qt 6 build (-DFLASHMATE_QT_MAJOR=6, scripts/test-qt6.sh) needs.
set -euo pipefail

packages=(cmake make g++ qtbase5-dev libqt5serialport5-dev openssl e2fsprogs util-linux mount)
if [ "${1:-}" = --qt6 ]; then
    shift
    packages+=(qt6-base-dev qt6-base-dev-tools qt6-serialport-dev)
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
