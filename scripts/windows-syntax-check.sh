#!/usr/bin/env bash
# Compiles every source with Windows-only code (the *_windows.cpp files and the files with a
# Q_OS_WIN branch) with the MinGW-w64 cross compiler against the Qt 5 and Qt 6 headers, syntax
# only and warnings as errors. Nothing here builds for Windows; it keeps those branches from
# rotting unseen on a Linux machine.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
scripts/install-build-deps.sh --qt6 g++-mingw-w64-x86-64-posix

folders=(app cli compat dongle history log update)
mapfile -t sources < <(
    { find "${folders[@]}" -name '*_windows.cpp'
      grep -lE 'Q_OS_WIN|_WIN32' -r --include='*.cpp' "${folders[@]}"; } | sort -u)

includes=()
for folder in "${folders[@]}"; do
    includes+=(-I"$folder")
done

failed=0
for major in 5 6; do
    qt=/usr/include/x86_64-linux-gnu/qt$major
    qtIncludes=(-isystem "$qt")
    for module in "$qt"/Qt*; do
        qtIncludes+=(-isystem "$module")
    done
    for source in "${sources[@]}"; do
        # Qt's headers, made for Linux, name a few exports MinGW sees differently.
        if ! "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -Wno-attributes \
            -DUNICODE -D_UNICODE "${qtIncludes[@]}" "${includes[@]}" "$source"; then
            echo "Windows syntax check failed: $source with Qt $major" >&2
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && echo "Windows sources compile (syntax only, Qt 5 and Qt 6): ${#sources[@]} files"
exit "$failed"
