#!/usr/bin/env bash
# Builds kovanleth with its tests and benchmarks (installing what is missing),
# starts a private Xvfb for the tests that need an X server and runs, in order:
#   1. the whole test suite (Release, -Werror); benchmarks are built, not run
#   2. the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   3. the worker, log, screenshot and signal tests under ThreadSanitizer
#   4. a 30-second run of every libFuzzer target, all at once
#   5. the short form of the fault injection (20 signal runs)
#   6. the 60-second form of scripts/soak.sh
#   7. scripts/package-test.sh, when it is there and executable
# (4, 5 and 6 run side by side: they share nothing and mostly wait),
# and exits non-zero when any stage failed. A sanitizer report anywhere in a
# sanitizer stage fails it, even from a child process whose test passed.
#   scripts/test.sh             all stages (what CI runs)
#   scripts/test.sh --sanitize  stages 2 and 3 only
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

mode=all
case "${1:-}" in
    "") ;;
    --sanitize) mode=sanitize ;;
    *) say "usage: scripts/test.sh [--sanitize]"; exit 2 ;;
esac

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libgtest-dev \
    libbenchmark-dev xvfb xfonts-base xdotool x11-utils python3 clang libclang-rt-dev || exit 1
# The journal tests make real journal files with systemd-journal-remote; the
# tests on partitioned loop devices need sfdisk (fdisk). Without them they skip.
ensure_packages systemd-journal-remote fdisk || say "kovanleth: the journal and partition tests will skip"
# The fleet end-to-end test runs Debian's Prometheus and node_exporter on
# loopback ports of its own, the fleet engine test Prometheus (with promtool's
# backfill) and VictoriaMetrics; without them they skip.
ensure_packages prometheus prometheus-node-exporter || say "kovanleth: the fleet end-to-end test will skip"
ensure_packages victoria-metrics curl || say "kovanleth: the VictoriaMetrics fleet test will skip"
# The extended figures are checked against sysstat's iostat on a loop device.
ensure_packages sysstat || say "kovanleth: the iostat agreement test will skip"

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT
say "kovanleth: tests run on Xvfb $DISPLAY"

passed=0
failed=0
failedStages=()
stage() { # stage NAME COMMAND...: runs one stage and counts it
    local name=$1 started=$SECONDS
    shift
    say "kovanleth: === $name ==="
    if "$@"; then
        passed=$((passed + 1))
        say "kovanleth: $name passed in $((SECONDS - started)) s"
    else
        failed=$((failed + 1))
        failedStages+=("$name")
        say "kovanleth: $name FAILED after $((SECONDS - started)) s"
    fi
}

# stagesAtOnce NAME FUNCTION [NAME FUNCTION...]: runs stages that share
# nothing side by side (each starts its own X server when it needs one) and
# counts each as stage does; the output of each follows in order once it ended.
# The fuzz smoke, the fault injection and the soak spend most of their time
# waiting on the clock, so together they take about as long as the longest.
stagesAtOnce() {
    local names=() pids=() logs=() starts=()
    while [ $# -ge 2 ]; do
        local log
        log=$(mktemp /tmp/kovanleth-stage.XXXXXX) || return 1
        "$2" >"$log" 2>&1 &
        names+=("$1")
        pids+=($!)
        logs+=("$log")
        starts+=("$SECONDS")
        shift 2
    done
    local i
    for i in "${!pids[@]}"; do
        local status=0
        wait "${pids[$i]}" || status=$?
        say "kovanleth: === ${names[$i]} ==="
        cat "${logs[$i]}" >&2
        rm -f "${logs[$i]}"
        if [ $status -eq 0 ]; then
            passed=$((passed + 1))
            say "kovanleth: ${names[$i]} passed in $((SECONDS - starts[i])) s (run beside the others)"
        else
            failed=$((failed + 1))
            failedStages+=("${names[$i]}")
            say "kovanleth: ${names[$i]} FAILED after $((SECONDS - starts[i])) s (run beside the others)"
        fi
    done
}

normalPass() {
    local build=build/test
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DKOVANLETH_WERROR=ON \
        -DKOVANLETH_BUILD_BENCH=ON >/dev/null || return 1
    cmake --build "$build" -j"$(nproc)" || return 1
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 180
}

# sanitizerPass KIND BUILD [ctest arguments...]
sanitizerPass() {
    local kind=$1 build=$2
    shift 2
    cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
        -DKOVANLETH_WERROR=ON -DKOVANLETH_BUILD_BENCH=OFF -DKOVANLETH_SANITIZE="$kind" >/dev/null || return 1
    cmake --build "$build" -j"$(nproc)" >"$build.build.log" 2>&1 || {
        tail -40 "$build.build.log"
        return 1
    }
    local status=0
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300 "$@" || status=1
    if grep -E -q 'ERROR: (Address|Leak)Sanitizer|runtime error:|WARNING: ThreadSanitizer' \
        "$build/Testing/Temporary/LastTest.log"; then
        say "kovanleth: sanitizer reports in $build/Testing/Temporary/LastTest.log:"
        grep -E 'SUMMARY: |runtime error:' "$build/Testing/Temporary/LastTest.log" | sort | uniq -c | head -20 >&2
        status=1
    fi
    return $status
}

asanPass() {
    # Full stacks (fast_unwind_on_malloc=0) so the suppression can name the
    # libX11 frame; see scripts/lsan.supp.
    ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:strict_string_checks=1:check_initialization_order=1 \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        sanitizerPass asan build/asan
}

tsanPass() {
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        sanitizerPass tsan build/tsan -R 'EventLog|MonitorE2E|Screenshot|Worker|Signal|Fleet|HttpClient'
}

fuzzSmoke() { scripts/fuzz.sh 30; }

faultInjection() { KOVANLETH_BIN=build/test/app/kovanleth scripts/fault-injection.sh 20; }

# Watching for a minute under a discard stream and pointer motion: the
# program lives, shows the discards and keeps its descriptors (skips itself
# without root or a loop device).
soakShort() { KOVANLETH_BIN=build/test/app/kovanleth scripts/soak.sh 1; }

if [ "$mode" = all ]; then
    stage "tests" normalPass
fi
stage "tests under ASan+UBSan" asanPass
stage "worker, log and signal tests under TSan" tsanPass
if [ "$mode" = all ]; then
    stagesAtOnce "fuzz smoke (30 s per target)" fuzzSmoke \
        "fault injection (short form)" faultInjection \
        "soak (60 s)" soakShort
    if [ -x scripts/package-test.sh ]; then
        stage "package test" scripts/package-test.sh
    fi
fi

[ $failed -gt 0 ] && say "kovanleth: failed stages: ${failedStages[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
