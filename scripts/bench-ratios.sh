#!/usr/bin/env bash
# Runs the five goal benchmarks (frame, sample, png, capture, fleet) on a private
# Xvfb and prints each figure as a ratio to its floor measured in the same
# run: the benchmarks of one binary run interleaved at random, repeated, and
# the medians are compared, so the machine's noise hits both sides alike.
#   scripts/bench-ratios.sh [REPETITIONS]     default 10
#   scripts/bench-ratios.sh --counts          the counted X requests and pixels alone
# Builds the benchmarks in build/release (Release) unless KOVANLETH_BENCH_DIR
# names a build directory whose bench/ holds them already. With
# KOVANLETH_PEER_BUILD=DIR, another build tree of kovanleth (an older
# commit's, built with the benchmarks: DIR/bench/frame_bench) is counted
# beside this one, through this build's shim, its median and largest in the
# columns after the goal.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

counts_only=false
if [ "${1:-}" = --counts ]; then
    counts_only=true
    shift
fi
repetitions=${1:-10}
case "$repetitions" in
    '' | *[!0-9]*) say "usage: scripts/bench-ratios.sh [REPETITIONS]"; exit 2 ;;
esac

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libbenchmark-dev xvfb xfonts-base python3 || exit 1

dir=${KOVANLETH_BENCH_DIR:-}
if [ -z "$dir" ]; then
    dir=build/release
    release_build --bench frame_bench sample_bench png_bench capture_bench fleet_bench xlib_counter || exit 1
fi

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT

out=$(mktemp -d /tmp/kovanleth-ratios.XXXXXX)
if ! $counts_only; then
for bench in frame sample png capture fleet; do
    "$dir/bench/${bench}_bench" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
        --benchmark_format=json --benchmark_out="$out/$bench.json" >/dev/null 2>"$out/$bench.err" ||
        { say "kovanleth: ${bench}_bench failed"; cat "$out/$bench.err" >&2; exit 1; }
done

python3 - "$out" "$repetitions" <<'EOF'
import json, sys, datetime
out = sys.argv[1]

def medians(name):
    with open(f"{out}/{name}.json") as f:
        data = json.load(f)
    m = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            m[b["run_name"].split("/")[0]] = b["real_time"] if b["time_unit"] == "ns" else None
    return m

frame, sample, png, capture, fleet = (medians(n) for n in ("frame", "sample", "png", "capture", "fleet"))
rows = [
    ("plain frame composed whole / one full-window XPutImage", frame["BM_FramePlain"], frame["BM_FullWindowPut"], "<= 0.25"),
    ("smooth frame whole, github-dark / full-window XPutImage", frame["BM_FrameSmoothGithubDark"], frame["BM_FullWindowPut"], "<= 1.0"),
    ("smooth frame whole, github-light / full-window XPutImage", frame["BM_FrameSmoothGithubLight"], frame["BM_FullWindowPut"], "<= 1.0"),
    ("plain frame after a live sample (steady, 8 devices) / XPutImage", frame["BM_FramePlainSample"], frame["BM_FullWindowPut"], "<= 0.25"),
    ("smooth frame after a live sample (steady, 8 devices) / XPutImage", frame["BM_FrameSmoothGithubDarkSample"], frame["BM_FullWindowPut"], "<= 0.25"),
    ("plain frame after an idle live sample / full-window XPutImage", frame["BM_FramePlainIdleSample"], frame["BM_FullWindowPut"], "<= 0.05"),
    ("smooth frame after an idle live sample / full-window XPutImage", frame["BM_FrameSmoothGithubDarkIdleSample"], frame["BM_FullWindowPut"], "<= 0.05"),
    ("plain frame after a live sample, history filling / XPutImage", frame["BM_FramePlainFillingSample"], frame["BM_FullWindowPut"], "(first minute)"),
    ("smooth frame after a live sample, history filling / XPutImage", frame["BM_FrameSmoothGithubDarkFillingSample"], frame["BM_FullWindowPut"], "(first minute)"),
    ("plain frame after a sample moving the range / XPutImage", frame["BM_FramePlainRangeSample"], frame["BM_FullWindowPut"], "<= 1.0"),
    ("smooth frame after a sample moving the range / XPutImage", frame["BM_FrameSmoothGithubDarkRangeSample"], frame["BM_FullWindowPut"], "<= 1.0"),
    ("plain frame after a pointer motion / full-window XPutImage", frame["BM_FramePlainPointer"], frame["BM_FullWindowPut"], "<= 0.25"),
    ("smooth frame after a pointer motion / full-window XPutImage", frame["BM_FrameSmoothGithubDarkPointer"], frame["BM_FullWindowPut"], "<= 1.0"),
    ("1000-motion burst handled / 20 plain frames", frame["BM_PointerBurstPlain"], 20 * frame["BM_FramePlain"], "<= 1"),
    ("1000-motion burst handled / 20 smooth frames (github-dark)", frame["BM_PointerBurstSmoothGithubDark"],
     20 * frame["BM_FrameSmoothGithubDark"], "<= 1"),
    ("window-sized pixmap clear + copy / full-window XPutImage", frame["BM_PixmapClearAndCopy"], frame["BM_FullWindowPut"], "(part of every frame)"),
    ("one round trip / full-window XPutImage", frame["BM_RoundTrip"], frame["BM_FullWindowPut"], "(for reading)"),
    ("sampling step / bare read of /proc/diskstats", sample["BM_SampleStep"], sample["BM_BareDiskstatsRead"], "<= 2"),
    ("sampling step with widget update / bare read", sample["BM_SampleStepWithWidgetUpdate"], sample["BM_BareDiskstatsRead"], "<= 2"),
    ("10,000-device sampling step / bare read of its diskstats file", sample["BM_LargeSampleStep"],
     sample["BM_BareLargeDiskstatsRead"], "<= 2"),
    ("fleet answer, 1000 hosts x 10 devices: processed / bare simdjson parse", fleet["BM_ProcessAnswer"],
     fleet["BM_BareParse"], "<= 2"),
    ("writePngRgb 960x680 / one fwrite of the same bytes", png["BM_WritePngRgb"], png["BM_BareWrite"], "<= 3"),
    ("capture + PNG / (writePngRgb + bare XGetImage)", capture["BM_CaptureRgbAndWritePng"],
     capture["BM_WritePngRgbAlone"] + capture["BM_BareGetImage"], "<= 2"),
]
print(f"Medians of {sys.argv[2]} interleaved repetitions, {datetime.date.today().isoformat()}")
print(f"{'ratio':66} {'value':>7} {'goal':>22}   {'measured':>12} {'floor':>12}")
for name, value, floor, goal in rows:
    print(f"{name:66} {value / floor:7.2f} {goal:>22}   {value / 1e6:9.3f} ms {floor / 1e6:9.3f} ms")
EOF
fi
# What a frame asks of the X server, counted by the shim bench/xlib_counter.cpp
# preloaded into frame_bench: requests (as the server receives them) and
# pixels written (fills, copies, images and clears after clipping; lines,
# arcs and text by their bounding boxes) between two XSync calls, over every
# measured frame of one run. The counts do not depend on the machine's speed;
# frames of the steady stream differ a little with the values they show, so
# the median and the largest are printed. Beside them, the pixels each frame
# changes on the window (frame_bench reads it back before and after, in a
# run of its own): a frame writes each of them at least twice, into the back
# buffer and onto the window.
# The shim by its whole path: the programs preloading it run from elsewhere.
shim=$(cd "$dir/bench" 2>/dev/null && pwd)/libxlib_counter.so
peer=${KOVANLETH_PEER_BUILD:-}
if [ -n "$peer" ]; then
    peer=$(cd "$peer" && pwd) || exit 1
    [ -x "$peer/bench/frame_bench" ] || { say "kovanleth: no $peer/bench/frame_bench"; exit 1; }
fi
if [ -f "$shim" ]; then
    echo
    if [ -n "$peer" ]; then
        printf '%-78s %9s %9s %9s %9s %9s\n' "X requests and pixels per frame (counted)" median most goal \
            "peer med" "peer most"
    else
        printf '%-78s %9s %9s %9s\n' "X requests and pixels per frame (counted)" median most goal
    fi
    for spec in "BM_FramePlainSample:after a live sample, plain:80:150000" \
        "BM_FrameSmoothGithubDarkSample:after a live sample, github-dark:80:150000" \
        "BM_FramePlainIdleSample:after an idle live sample, plain:20:-" \
        "BM_FrameSmoothGithubDarkIdleSample:after an idle live sample, github-dark:20:-" \
        "BM_FramePlainSampleAway:after a live sample, no crosshair, plain:-:-" \
        "BM_FrameSmoothGithubDarkSampleAway:after a live sample, no crosshair, github-dark:-:-" \
        "BM_FramePlainFillingSample:after a live sample, history filling, plain:80:-" \
        "BM_FrameSmoothGithubDarkFillingSample:after a live sample, history filling, github-dark:80:-" \
        "BM_FramePlainQuietSample:after a live sample of a quiet machine, plain:80:150000" \
        "BM_FrameSmoothGithubDarkQuietSample:after a live sample of a quiet machine, github-dark:80:150000" \
        "BM_FramePlainFillingIdleSample:after an idle live sample, history filling, plain:80:-" \
        "BM_FrameSmoothGithubDarkFillingIdleSample:after an idle live sample, history filling, github-dark:80:-" \
        "BM_FramePlainPointer:after a pointer motion, plain:-:-" \
        "BM_FrameSmoothGithubDarkPointer:after a pointer motion, github-dark:-:-"; do
        IFS=: read -r bench label requestGoal pixelGoal <<<"$spec"
        KOVANLETH_XCOUNT_OUT="$out/$bench.count" LD_PRELOAD="$shim" "$dir/bench/frame_bench" \
            --benchmark_filter="^$bench/" --benchmark_min_time=0.2 >/dev/null 2>"$out/$bench.count.err" ||
            { say "kovanleth: counting $bench failed"; cat "$out/$bench.count.err" >&2; continue; }
        peerCount=
        if [ -n "$peer" ]; then
            peerCount=$out/$bench.peer.count
            KOVANLETH_XCOUNT_OUT="$peerCount" LD_PRELOAD="$shim" "$peer/bench/frame_bench" \
                --benchmark_filter="^$bench/" --benchmark_min_time=0.2 >/dev/null 2>"$out/$bench.peer.err" ||
                { say "kovanleth: counting $bench of the peer build failed"; cat "$out/$bench.peer.err" >&2; peerCount=; }
        fi
        # The pixels each frame changes on the window, read back in a run of
        # its own: every one is written at least once into the back buffer
        # and once onto the window, so twice their number is the floor of
        # the pixels a frame writes.
        KOVANLETH_BENCH_CHANGED_OUT="$out/$bench.changed" "$dir/bench/frame_bench" \
            --benchmark_filter="^$bench/" --benchmark_min_time=0.2 >/dev/null 2>"$out/$bench.changed.err" ||
            { say "kovanleth: reading back $bench failed"; cat "$out/$bench.changed.err" >&2; }
        python3 - "$out/$bench.count" "$label" "$requestGoal" "$pixelGoal" "$peerCount" "$out/$bench.changed" <<'EOF'
import os, sys
path, label, request_goal, pixel_goal, peer_path, changed_path = sys.argv[1:]
def counted(path):
    """Requests and pixels of each measured frame, sorted."""
    lines = open(path).read().split("\n")
    # The measured run is the last window the benchmark made: its window's
    # creation and set-up write no pixels, then its first frame is composed
    # whole; the measured frames are those after it.
    start = max(i for i, line in enumerate(lines) if line == "window")
    frames = [tuple(map(int, line.split())) for line in lines[start + 1:] if line and line != "window" and not line.startswith("#")]
    first = next((i for i, f in enumerate(frames) if f[1] > 0), len(frames))
    frames = frames[first + 1:]
    return sorted(f[0] for f in frames), sorted(f[1] for f in frames)
requests, pixels = counted(path)
peer = counted(peer_path) if peer_path and os.path.exists(peer_path) else None
def row(what, values, goal, peer_values):
    goal = "<= " + goal if goal != "-" else ""
    line = f"{what + ' per frame ' + label:78} {values[len(values) // 2]:9} {values[-1]:9} {goal:>9}"
    if peer_values:
        line += f" {peer_values[len(peer_values) // 2]:9} {peer_values[-1]:9}"
    print(line)
row("requests", requests, request_goal, peer[0] if peer else None)
row("pixels written", pixels, pixel_goal, peer[1] if peer else None)
if os.path.exists(changed_path):
    changed = sorted(int(line) for line in open(changed_path) if line.strip())
    if changed:
        print(f"{'pixels changed on the window per frame ' + label:78} {changed[len(changed) // 2]:9} {changed[-1]:9}")
EOF
    done
    echo "(each case counted over one run of frame_bench of 0.2 s; nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
fi
rm -rf "$out"
