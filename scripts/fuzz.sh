#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan + UBSan + coverage)
# and runs every target for the given number of seconds (default 30), all at
# once, each on its own core. Seeds come from fuzz/corpus/<target>/ (never
# written); new inputs go to build/fuzz/corpus/<target>/, findings to
# build/fuzz/artifacts/<target>/. Prints one line per target with its
# executions and outcome, and exits non-zero when any target found a crash,
# a hang, a leak or a sanitizer report.
#   scripts/fuzz.sh [seconds per target] [target...]
# KOVANLETH_FUZZ_BUILD names another build directory (default build/fuzz).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

seconds=${1:-30}
shift 2>/dev/null || true
ensure_packages cmake make clang libclang-rt-dev libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev || exit 1

build=${KOVANLETH_FUZZ_BUILD:-build/fuzz}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVANLETH_FUZZ=ON \
    -DBUILD_TESTING=OFF -DKOVANLETH_BUILD_BENCH=OFF -DKOVANLETH_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
    tail -40 "$build/build.log"
    exit 1
}

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/*_fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    # -timeout: one input running 10 s is a hang; -rss_limit_mb: a leak or a
    # runaway allocation ends the run as a finding.
    "$build/fuzz/$target" "$build/corpus/$target" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
        >"$build/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    wait "${pids[$i]}"
    rc=$?
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -1)
    if [ $rc -eq 0 ] && ! grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|==ERROR' "$build/$target.log"; then
        printf 'fuzz: %-20s %12s executions in %ss, no finding\n' "$target" "${execs:-?}" "$seconds"
    else
        printf 'fuzz: %-20s %12s executions, FINDING (exit %s): see %s and %s\n' "$target" "${execs:-?}" "$rc" \
            "$build/$target.log" "$build/artifacts/$target/"
        grep -m5 -E 'ERROR|runtime error|property failed|SUMMARY' "$build/$target.log" | sed 's/^/    /'
        status=1
    fi
done
exit $status
