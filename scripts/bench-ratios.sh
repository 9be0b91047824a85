#!/usr/bin/env bash
# Runs the five goal benchmarks (frame, sample, png, capture, fleet) on a private
# Xvfb and prints each figure as a ratio to its floor measured in the same
# run: the benchmarks of one binary run interleaved at random, repeated, and
# the medians are compared, so the machine's noise hits both sides alike.
#   scripts/bench-ratios.sh [REPETITIONS]     default 10
# Builds the benchmarks in build/release (Release) unless KOVANLETH_BENCH_DIR
# names a build directory whose bench/ holds them already.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

repetitions=${1:-10}
case "$repetitions" in
    '' | *[!0-9]*) say "usage: scripts/bench-ratios.sh [REPETITIONS]"; exit 2 ;;
esac

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libbenchmark-dev xvfb xfonts-base python3 || exit 1

dir=${KOVANLETH_BENCH_DIR:-}
if [ -z "$dir" ]; then
    dir=build/release
    release_build --bench frame_bench sample_bench png_bench capture_bench fleet_bench || exit 1
fi

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT

out=$(mktemp -d /tmp/kovanleth-ratios.XXXXXX)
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
rm -rf "$out"
