#!/usr/bin/env bash
# A syntax check only, not a Windows build: compiles every source file of the Windows build
# (the *_windows.cpp files and every Q_OS_WIN branch included) with the MinGW-w64 cross
# compiler against the Qt 5 headers, and the Windows-only files against the Qt 6 headers too,
# warnings as errors. Nothing is linked; it keeps the Windows branches from rotting unseen.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "Windows syntax check (-fsyntax-only with MinGW-w64; no Windows build is made)"
compiler=x86_64-w64-mingw32-g++-posix
scripts/install-build-deps.sh --qt6 g++-mingw-w64-x86-64-posix

folders=(app cli compat dongle firmware history install log service trust update workshop)
# What CMake leaves out of a Windows build: the Linux and Unix halves behind their seams.
mapfile -t windowsBuild < <(find "${folders[@]}" -name '*.cpp' \
    ! -name '*_linux.cpp' ! -name '*_unix.cpp' ! -name 'lockfolder.cpp' | sort)
mapfile -t windowsOnly < <(
    { find "${folders[@]}" -name '*_windows.cpp'
      grep -lE 'Q_OS_WIN|_WIN32' -r --include='*.cpp' "${folders[@]}"; } | sort -u)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Headers of Debian packages the cross compiler must see without the rest of /usr/include.
mkdir -p "$work/shim" "$work/generated"
ln -s /usr/include/sodium.h /usr/include/sodium /usr/include/qt5keychain /usr/include/qt6keychain \
    "$work/shim/"
# OpenSSL's headers are split between a common folder and the architecture's configuration.
mkdir "$work/shim/openssl"
ln -s /usr/include/openssl/* /usr/include/x86_64-linux-gnu/openssl/* "$work/shim/openssl/"
/usr/lib/qt5/bin/uic app/mainwindow.ui -o "$work/generated/ui_mainwindow.h"
# The history server's schema, built in as CMake does it (the statements need not be real here).
printf 'static const char historyServerSchema[] = "";\n' > "$work/generated/historyserverschema.h"

check() {
    local major=$1
    shift
    local qt=/usr/include/x86_64-linux-gnu/qt$major
    local flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror
                 # Qt's headers, made for Linux, name a few exports MinGW sees differently.
                 -Wno-attributes -DUNICODE -D_UNICODE
                 -DFLASHMATE_UPDATE_BASE_URL=\"\" -DFLASHMATE_MANIFEST_KEYS=\"\"
                 -DFLASHMATE_VERSION=\"0\" -isystem "$qt")
    for module in "$qt"/Qt*; do
        flags+=(-isystem "$module")
    done
    flags+=(-isystem "$work/shim" -I"$work/generated")
    for folder in "${folders[@]}"; do
        flags+=(-I"$folder")
    done
    printf '%s\n' "$@" | xargs -P "$(nproc)" -I{} sh -c \
        '"$0" "$@" {} || { echo "Windows syntax check failed: {} (Qt '"$major"')" >&2; exit 1; }' \
        "$compiler" "${flags[@]}"
}

check 5 "${windowsBuild[@]}"
check 6 "${windowsOnly[@]}"
echo "Windows syntax check passed: ${#windowsBuild[@]} files with Qt 5," \
     "${#windowsOnly[@]} Windows-only files with Qt 6 (syntax only, no Windows build)"
