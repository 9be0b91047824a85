#!/usr/bin/env bash
# Input latency of the real monitor on a private Xvfb: clicks on "Stop" and
# "Refresh", keys typed into the "Top:" entry and bursts of pointer motion
# over the graph, each sent through XTest at a random moment, and timed until
# the window shows the answer (scripts/latency_probe.py). Prints, per kind,
# the median, 90th percentile and slowest latency. The goal: every answer
# within a frame time or so, the slowest click under 100 ms.
#   scripts/bench-latency.sh [COUNT [BINARY...]]   default 60 of each kind
# Without BINARY, builds kovanleth in build/release (Release) unless
# KOVANLETH_BENCH_DIR names a build directory that holds app/kovanleth. Several
# binaries (an older build beside this one) are measured one after another on
# the same server. KOVANLETH_LATENCY_SEED replays a run; KOVANLETH_LATENCY_THEME
# runs the monitor with that --theme (smooth frames take longer).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

count=${1:-60}
case "$count" in
    '' | *[!0-9]*) say "usage: scripts/bench-latency.sh [COUNT [BINARY...]]"; exit 2 ;;
esac
shift $(($# > 0 ? 1 : 0))

ensure_packages cmake g++ make libx11-dev xvfb xfonts-base python3 libxtst6 || exit 1

binaries=("$@")
if [ ${#binaries[@]} -eq 0 ]; then
    dir=${KOVANLETH_BENCH_DIR:-}
    if [ -z "$dir" ]; then
        dir=build/release
        release_build || exit 1
    fi
    binaries=("$dir/app/kovanleth")
fi

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT

seed=${KOVANLETH_LATENCY_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
status=0
for binary in "${binaries[@]}"; do
    python3 scripts/latency_probe.py "$binary" --clicks "$count" --keys "$count" --motions "$count" \
        --seed "$seed" ${KOVANLETH_LATENCY_THEME:+--theme "$KOVANLETH_LATENCY_THEME"} || status=1
done
exit $status
