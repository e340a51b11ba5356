#!/usr/bin/env bash
# Installs the Debian packages that building and testing Flashmate needs, if any is missing.
#   scripts/install-build-deps.sh [--qt6] [EXTRA-PACKAGE...]
# --qt6 adds what the Qt 6 build (-DFLASHMATE_QT_MAJOR=6, scripts/test-qt6.sh) needs.
set -euo pipefail

# libmount-dev lists the mounted volumes; fuse3 and libfuse3-dev make the tests' fault-injecting
# dongle volume. qtkeychain-qt5-dev and libsecret-1-0 keep the service password in the system
# keyring (QtKeychain loads libsecret at run time); gnome-keyring and dbus-daemon give the tests
# a private Secret Service; ca-certificates are the system's trusted roots that extra CA
# certificates add to. libqt5sql5-sqlite is Qt SQL's SQLite driver, which the update history
# is kept with. libsodium-dev checks the update manifest's signatures, libssl-dev hashes it for
# the store of accepted serials; minisign makes the tests' keys and signatures. help2man writes
# the man pages from the programs' help; appstream and desktop-file-utils validate the metainfo
# and the desktop entry. The Qt tools (lupdate, lrelease and their CMake packages) build the
# German translation, Qt's own translations give its dialogs German buttons. postgresql is the
# server the tests forward the history to, libqt5sql5-psql Qt SQL's driver for it.
packages=(cmake make g++ pkg-config qtbase5-dev libqt5serialport5-dev libmount-dev openssl
          e2fsprogs util-linux mount fuse3 libfuse3-dev qtkeychain-qt5-dev libsecret-1-0
          gnome-keyring dbus-daemon ca-certificates libqt5sql5-sqlite libsodium-dev libssl-dev
          minisign help2man appstream desktop-file-utils qttools5-dev qttools5-dev-tools
          qttranslations5-l10n postgresql libqt5sql5-psql)
if [ "${1:-}" = --qt6 ]; then
    shift
    packages+=(qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qtkeychain-qt6-dev
               libqt6sql6-sqlite qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
               qt6-translations-l10n libqt6sql6-psql)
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
