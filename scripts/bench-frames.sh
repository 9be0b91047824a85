#!/usr/bin/env bash
# What the program itself asks of the X server, frame by frame: kovanleth
# (plain, and with --theme github-dark) runs on a private Xvfb with the
# counting shim bench/xlib_counter.cpp preloaded, watching this machine's
# /proc/diskstats as it does for a user, and each frame (from one XFlush to
# the next: the program never waits for the server) is counted in requests
# and pixels written, as scripts/bench-ratios.sh --counts counts the frame
# benchmark's. One frame follows each live sample, once a second. The
# history fills during the first 120 samples, while the time axis stretches
# and every sample repaints the whole graph; after it the plot scrolls. The
# counts do not depend on the machine's speed, but on what the devices do
# meanwhile (list cells and value ranges that change), so the median and the
# largest of each phase are printed.
#   scripts/bench-frames.sh [SECONDS]     default 150: both phases
# Environment: KOVANLETH_BIN (default: the Release build in build/release),
# KOVANLETH_XCOUNT_SHIM (default: bench/libxlib_counter.so of that build).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

seconds=${1:-150}
case "$seconds" in
    '' | *[!0-9]*) say "usage: scripts/bench-frames.sh [SECONDS]"; exit 2 ;;
esac

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libbenchmark-dev xvfb xfonts-base python3 || exit 1

program_under_test || exit 1
bin=$KOVANLETH_BIN
shim=${KOVANLETH_XCOUNT_SHIM:-}
if [ -z "$shim" ]; then
    release_build --bench xlib_counter || exit 1
    shim=build/release/bench/libxlib_counter.so
fi
[ -f "$shim" ] || { say "kovanleth: no counting shim at $shim"; exit 1; }
case "$shim" in /*) ;; *) shim=$PWD/$shim ;; esac

start_private_xvfb || exit 1
out=$(mktemp -d /tmp/kovanleth-frames.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    stop_private_xvfb
    rm -rf "$out"
}
trap cleanup EXIT

# Both at once, on the one server: the counts are the client's.
names=(plain github-dark)
arguments=("" "--theme github-dark")
for k in 0 1; do
    # shellcheck disable=SC2086 # the arguments are words
    KOVANLETH_XCOUNT_FLUSH=1 KOVANLETH_XCOUNT_OUT="$out/${names[$k]}.count" LD_PRELOAD="$shim" \
        "$bin" ${arguments[$k]} >/dev/null 2>"$out/${names[$k]}.err" &
    pids+=($!)
done
sleep "$seconds"
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
pids=()

python3 - "$out" "$seconds" "${names[@]}" <<'EOF'
import sys
out, seconds, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
print(f"X requests and pixels per frame of the program itself (counted over {seconds} s)")
print(f"{'':72} {'frames':>6} {'median':>9} {'most':>9}")
for name in names:
    try:
        lines = open(f"{out}/{name}.count").read().split("\n")
    except OSError:
        print(f"{name}: nothing counted (see the program's errors)")
        continue
    start = next((i for i, line in enumerate(lines) if line == "window"), None)
    if start is None:
        print(f"{name}: no window was made")
        continue
    # Intervals that wrote no pixel are flushes between frames.
    frames = [tuple(map(int, line.split())) for line in lines[start + 1:]
              if line and line != "window" and not line.startswith("#")]
    frames = [f for f in frames if f[1] > 0]
    # The first frames are the start-up's whole ones; frame k after them
    # follows about the k-th sample. Those near the history's filling up
    # (sample 120) are left out of both phases.
    phases = [("while the history fills (frames 3 to 115)", frames[2:115]),
              ("after it, scrolling (frames from 125 on)", frames[124:])]
    for what, phase in phases:
        if not phase:
            continue
        for label, column in (("requests", 0), ("pixels written", 1)):
            values = sorted(f[column] for f in phase)
            print(f"{name + ', ' + label + ' ' + what:72} {len(values):6} {values[len(values) // 2]:9} {values[-1]:9}")
EOF
echo "(nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
