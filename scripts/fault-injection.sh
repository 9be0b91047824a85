#!/usr/bin/env bash
# Fault injection on the real program under private Xvfb servers: stop
# signals at random moments, a full disk under the log and the screenshot, the
# window unmapped and moved off-screen while it repaints and while it is
# captured, the X server killed under a running monitor, and FIFOs, /dev/zero,
# a full disk and many inherited descriptors that must not make it wait. The runs of the
# signal group default to 200 (the long form); scripts/test.sh runs 20.
#   scripts/fault-injection.sh [runs]
# KOVANLETH_BIN names the program to test (default: the Release build in
# build/release, brought up to date here).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev xvfb xfonts-base xdotool python3 || exit 1
program_under_test || exit 1
exec python3 scripts/fault_injection.py "${1:-200}"
