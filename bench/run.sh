#!/usr/bin/env bash
# Builds the benchmarks if needed, runs every one of them and prints one table:
# figure, its value, the baseline measured in the same run, ratio, target, pass/miss.
#
#   bench/run.sh [build-dir]      (default build-dir: build-bench, a Release build)
#
# The table also goes to BUILD-DIR/bench/results.md (Markdown); each benchmark's details
# (best, quartiles and median of the repetitions) go to BUILD-DIR/bench/details.log.
# Needs root for the install write and the extra-mounts poll tick, and a PostgreSQL server
# (Debian's postgresql) for the history's (skipped otherwise). Exits
# non-zero only when a benchmark fails to run; a missed target is a table entry.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-bench}")"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFLASHMATE_BUILD_TESTS=ON \
          -DFLASHMATE_BUILD_BENCHMARKS=ON >&2
fi
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ "$build_type" != Release ]; then
    echo "note: $build is a '${build_type:-unset}' build; figures are meant for Release" >&2
fi
jobs="$(nproc)"
[ "$jobs" -gt 2 ] && jobs=2
# Build output goes to standard error: standard output is the table only.
cmake --build "$build" --target flashmate_benchmarks -j"$jobs" >&2

bench_dir="$build/bench"
if [ ! -d "$bench_dir" ]; then
    echo "no benchmarks in $build (configured with -DFLASHMATE_BUILD_BENCHMARKS=OFF?)" >&2
    exit 1
fi
rows="$(mktemp)"
runtime_dir="$(mktemp -d)" # private XDG_RUNTIME_DIR for the Qt programs
trap 'rm -f "$rows"; rm -rf "$runtime_dir"' EXIT
: > "$bench_dir/details.log"
status=0
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' XDG_RUNTIME_DIR="$runtime_dir"

for name in manifest polltick headerload startup installwrite historyforward historysend; do
    program="$bench_dir/bench_$name"
    if [ ! -x "$program" ]; then
        printf 'ROW\tbench_%s\tnot built (see the CMake configure output)\t-\t-\t-\tskip\n' \
               "$name" >> "$rows"
        continue
    fi
    echo "running bench_$name ..." >&2
    echo "== bench_$name" >> "$bench_dir/details.log"
    if ! "$program" >> "$rows" 2>> "$bench_dir/details.log"; then
        echo "bench_$name failed; see $bench_dir/details.log" >&2
        status=1
    fi
done

table="$(grep '^ROW' "$rows" | cut -f2- || true)"
{
    printf 'figure\tvalue\tbaseline\tratio\ttarget\tresult\n'
    printf '%s\n' "$table"
} | column -t -s $'\t'

{
    echo '| figure | value | baseline | ratio | target | result |'
    echo '|---|---|---|---|---|---|'
    printf '%s\n' "$table" | sed 's/\t/ | /g; s/^/| /; s/$/ |/'
} > "$bench_dir/results.md"
echo "(Markdown table: $bench_dir/results.md; details: $bench_dir/details.log)" >&2
exit "$status"
