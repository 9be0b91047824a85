#!/usr/bin/env bash
# The frame benchmarks of this build beside those of another build of
# kovanleth (KOVANLETH_PEER_BUILD=DIR: an older commit's build tree, made
# with the benchmarks, so that DIR/bench/frame_bench exists), timed in one
# run on one private Xvfb. Each of RUNS rounds runs the same benchmarks in
# both binaries, one after the other (which one goes first alternates), and
# each benchmark's time per frame is printed as the min/median/max over the
# rounds for both, with the ratio of the medians (this build / the peer).
# Timings move with the machine's load, which hits both alike; the requests
# and pixels of the same frames, counted exactly, are
# `KOVANLETH_PEER_BUILD=DIR scripts/bench-ratios.sh --counts`.
#   scripts/bench-frame-peer.sh [RUNS]     default 3
# KOVANLETH_FRAME_FILTER (a --benchmark_filter; default: the frames after a
# pointer motion, an idle and a live sample, with and without the
# crosshair, plain and github-dark, and the bursts of pointer motions).
# Builds the benchmarks in build/release unless KOVANLETH_BENCH_DIR names a
# build directory whose bench/ holds them already.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

runs=${1:-3}
case "$runs" in
    '' | *[!0-9]* | 0) say "usage: KOVANLETH_PEER_BUILD=DIR scripts/bench-frame-peer.sh [RUNS]"; exit 2 ;;
esac
peer=${KOVANLETH_PEER_BUILD:-}
[ -n "$peer" ] || { say "usage: KOVANLETH_PEER_BUILD=DIR scripts/bench-frame-peer.sh [RUNS]"; exit 2; }
peer=$(cd "$peer" && pwd) || exit 1
[ -x "$peer/bench/frame_bench" ] || { say "kovanleth: no $peer/bench/frame_bench"; exit 1; }
filter=${KOVANLETH_FRAME_FILTER:-'^BM_Frame(Plain|SmoothGithubDark)(Pointer|IdleSample|Sample|SampleAway)/|^BM_PointerBurst'}

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libbenchmark-dev xvfb xfonts-base python3 || exit 1

dir=${KOVANLETH_BENCH_DIR:-}
if [ -z "$dir" ]; then
    dir=build/release
    release_build --bench frame_bench || exit 1
fi

start_private_xvfb || exit 1
out=$(mktemp -d /tmp/kovanleth-frame-peer.XXXXXX)
trap 'stop_private_xvfb; rm -rf "$out"' EXIT

for ((round = 1; round <= runs; round++)); do
    order="this peer"
    [ $((round % 2)) -eq 0 ] && order="peer this"
    for side in $order; do
        binary=$dir/bench/frame_bench
        [ "$side" = peer ] && binary=$peer/bench/frame_bench
        "$binary" --benchmark_filter="$filter" --benchmark_min_time=0.5 --benchmark_format=json \
            --benchmark_out="$out/$side.$round.json" >/dev/null 2>"$out/$side.$round.err" ||
            { say "kovanleth: frame_bench of $side failed"; cat "$out/$side.$round.err" >&2; exit 1; }
    done
done

python3 - "$out" "$runs" <<'EOF'
import json, statistics, sys
out, runs = sys.argv[1], int(sys.argv[2])

def times(side):
    """Each benchmark's real time per iteration in microseconds, one a round."""
    found = {}
    for r in range(1, runs + 1):
        with open(f"{out}/{side}.{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type", "iteration") != "iteration":
                    continue
                scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
                found.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"] * scale)
    return found

this, peer = times("this"), times("peer")
def spread(values):
    return f"{min(values):8.1f} {statistics.median(values):8.1f} {max(values):8.1f}"
print(f"{'time per frame, us (min median max of ' + str(runs) + ' rounds)':46} {'this build':>26} {'peer build':>26} {'ratio':>6}")
for name in this:
    if name not in peer:
        continue
    ratio = statistics.median(this[name]) / statistics.median(peer[name])
    print(f"{name:46} {spread(this[name]):>26} {spread(peer[name]):>26} {ratio:6.2f}")
EOF
echo "(nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); peer build $peer)"
