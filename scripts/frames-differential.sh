#!/usr/bin/env bash
# Runs the long form of the frames differential test on a private Xvfb:
# random sessions of STEPS steps (default 10000) in each render mode
# (immediate, dirty, retained), without a theme and with github-dark and
# github-light, and sessions around the graph's crosshair at scales 1, 1.5
# and 2; after every step the window must show the frame composed whole from
# the same state. Prints each run's seed, steps and time, and the
# failures found (a failure names its seed and step; replay it with
# KOVANLETH_FRAMES_SEED=SEED and --gtest_filter on the one mode and theme).
#   scripts/frames-differential.sh [STEPS]
# Builds the test in build/differential unless KOVANLETH_DIFFERENTIAL_DIR
# names a build directory whose tests/ holds it already.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

steps=${1:-10000}
case "$steps" in
    '' | *[!0-9]*) say "usage: scripts/frames-differential.sh [STEPS]"; exit 2 ;;
esac

ensure_packages cmake g++ make libx11-dev libgtest-dev xvfb xfonts-base || exit 1

dir=${KOVANLETH_DIFFERENTIAL_DIR:-}
if [ -z "$dir" ]; then
    dir=build/differential
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null || exit 1
    cmake --build "$dir" -j"$(nproc)" --target frames_differential_x_test >/dev/null || exit 1
fi
binary="$dir/tests/frames_differential_x_test"
[ -x "$binary" ] || { say "kovanleth: $binary is missing"; exit 1; }

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT

log=$(mktemp /tmp/kovanleth-differential.XXXXXX)
started=$(date +%s)
KOVANLETH_FRAMES_STEPS=$steps "$binary" ${KOVANLETH_FRAMES_FILTER:+--gtest_filter="$KOVANLETH_FRAMES_FILTER"} >"$log" 2>&1
status=$?
elapsed=$(($(date +%s) - started))

grep -E '^frames differential ' "$log"
grep -E 'step [0-9]+ of KOVANLETH_FRAMES_SEED=' "$log"
# One line of each run names its seed and steps; another counts its scrolls.
runs=$(grep -cE '^frames differential .*, [0-9]+ steps$' "$log")
failed=$(grep -cE 'step [0-9]+ of KOVANLETH_FRAMES_SEED=' "$log")
say "kovanleth: $runs runs of $steps steps ($((runs * steps)) steps at most), ${elapsed} s, $failed failure(s); log in $log"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
