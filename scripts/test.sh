#!/usr/bin/env bash
# Builds kovanleth with its tests and benchmarks (installing what is missing),
# starts a private Xvfb for the tests that need an X server, runs ctest and
# exits non-zero on any failure. Benchmarks are built, not run.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev libgtest-dev libbenchmark-dev xvfb xfonts-base xdotool x11-utils \
    python3 || exit 1

build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DKOVANLETH_WERROR=ON \
    -DKOVANLETH_BUILD_BENCH=ON >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" || exit 1

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT
say "kovanleth: tests run on Xvfb $DISPLAY"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 180
