#!/usr/bin/env bash
# Fault injection on the real program under private Xvfb servers: stop
# signals at random moments, a full disk under the log and the screenshot, the
# window unmapped and moved off-screen while it repaints and while it is
# captured, and the X server killed under a running monitor. The runs of the
# signal group default to 200 (the long form); scripts/test.sh runs 20.
#   scripts/fault-injection.sh [runs]
# KOVANLETH_BIN names the program to test (default: build/test/app/kovanleth,
# built here when missing).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev xvfb xfonts-base xdotool python3 || exit 1
if [ -z "${KOVANLETH_BIN:-}" ]; then
    KOVANLETH_BIN=build/test/app/kovanleth
    if [ ! -x "$KOVANLETH_BIN" ]; then
        cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
        cmake --build build/test -j"$(nproc)" --target kovanleth >/dev/null || exit 1
    fi
fi
export KOVANLETH_BIN
exec python3 scripts/fault_injection.py "${1:-200}"
