#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for SECONDS (default 600),
# all at once. Usage: fuzz/run.sh [SECONDS]
#
# The fuzzers work on copies of the seed corpora under build-fuzz/fuzz/work/, which grow from
# run to run; the seeds in fuzz/corpus/ are only read. A crash, hang or sanitizer report leaves
# its input in build-fuzz/fuzz/artifacts/TARGET/; minimise it with
#   build-fuzz/fuzz/fuzz_TARGET -minimize_crash=1 -runs=100000 ARTIFACT
# and keep the reproducer in fuzz/regressions/TARGET/, where tst_fuzzregressions replays it.
#
# Leak detection stays on: what Qt allocates for itself stays reachable from its globals and
# has never shown up as a report.
set -euo pipefail
seconds=${1:-600}
cd "$(dirname "$0")/.."
build=build-fuzz

scripts/install-build-deps.sh clang libclang-rt-14-dev
CC=clang CXX=clang++ cmake -S . -B "$build" -DFLASHMATE_BUILD_FUZZERS=ON \
    -DFLASHMATE_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target fuzz_brvfile fuzz_manifest fuzz_minisig

# A UBSan finding must stop the run like an ASan one, so that libFuzzer keeps its input.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

declare -A extra=(
    # The loader reads 371 bytes; a little tail beyond them is enough.
    [brvfile]="-max_len=512"
    # Qt's XML reader is not instrumented, so the manifest tokens come from a dictionary.
    [manifest]="-max_len=8192 -dict=fuzz/manifest.dict"
    # Room to cross the signature file's 4 KiB limit.
    [minisig]="-max_len=4608"
)

targets=(brvfile manifest minisig)
pids=()
for target in "${targets[@]}"; do
    work="$build/fuzz/work/$target"
    artifacts="$build/fuzz/artifacts/$target"
    mkdir -p "$work" "$artifacts" "$build/fuzz/logs"
    cp -n fuzz/corpus/"$target"/* "$work"/
    # shellcheck disable=SC2086 # the extra options are meant to split
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" ${extra[$target]} "$work" \
        >"$build/fuzz/logs/$target.log" 2>&1 &
    pids+=($!)
    echo "fuzz_$target: running for ${seconds}s, log $build/fuzz/logs/$target.log"
done

status=0
for i in "${!pids[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz_$target: no findings"
    else
        echo "fuzz_$target: FINDING, see $build/fuzz/logs/$target.log" \
             "and $build/fuzz/artifacts/$target/"
        status=1
    fi
    summary='^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec))'
    grep -E "$summary" "$build/fuzz/logs/$target.log" | sed "s/^/  /" || true
done
exit "$status"
