#!/usr/bin/env bash
# What the program itself spends on one sample's frame, counted rather than
# timed: the instructions (valgrind's callgrind) that frame_bench's steps run
# in updateActivityView and renderFrame, the client's part of a live sample
# from the view's update to the flushed frame (the X server's work and the
# benchmark's own loop are left out). Callgrind dumps its counts before every
# frame, so each dump holds one step exactly; the step's count is the median
# of the dumps (the set-up's whole frames are the few far larger ones).
# Counts do not depend on the machine's speed or load.
#   scripts/bench-frame-instructions.sh [BENCHMARK...]
#       default: BM_FramePlainSample BM_FramePlainQuietSample BM_FramePlainFillingIdleSample
#                BM_FrameSmoothGithubDarkSample
# Builds frame_bench in build/release (Release) unless KOVANLETH_BENCH_DIR
# names a build directory whose bench/ holds it. With KOVANLETH_PEER_BUILD=DIR
# (another build tree of kovanleth with the benchmarks, an older commit's),
# its frame_bench is counted beside this one in the same run, and each figure
# is also given as a ratio to the peer's.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev \
    libbenchmark-dev xvfb xfonts-base valgrind python3 || exit 1

benchmarks=("$@")
[ ${#benchmarks[@]} -eq 0 ] && benchmarks=(BM_FramePlainSample BM_FramePlainQuietSample
    BM_FramePlainFillingIdleSample BM_FrameSmoothGithubDarkSample)

dir=${KOVANLETH_BENCH_DIR:-}
if [ -z "$dir" ]; then
    dir=build/release
    release_build --bench frame_bench || exit 1
fi
sides=("program")
binaries=("$dir/bench/frame_bench")
if [ -n "${KOVANLETH_PEER_BUILD:-}" ]; then
    [ -x "$KOVANLETH_PEER_BUILD/bench/frame_bench" ] || { say "kovanleth: no $KOVANLETH_PEER_BUILD/bench/frame_bench"; exit 1; }
    sides=("peer" "program")
    binaries=("$KOVANLETH_PEER_BUILD/bench/frame_bench" "$dir/bench/frame_bench")
fi

start_private_xvfb || exit 1
trap stop_private_xvfb EXIT
out=$(mktemp -d /tmp/kovanleth-frame-instructions.XXXXXX)

pids=()
for i in "${!sides[@]}"; do
    for bench in "${benchmarks[@]}"; do
        mkdir -p "$out/${sides[i]}/$bench"
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect='updateActivityView*' \
            --toggle-collect='renderFrame()' --dump-before='renderFrame()' --dump-instr=no \
            --callgrind-out-file="$out/${sides[i]}/$bench/cg.out" \
            "${binaries[i]}" --benchmark_filter="^${bench}/" --benchmark_min_time=1 \
            >"$out/${sides[i]}/$bench/log" 2>&1 &
        pids+=($!)
    done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed -eq 0 ] || { say "kovanleth: a frame_bench run failed (see $out)"; exit 1; }

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
printf 'frame instructions, %s, nproc %s, %s\n' "$(date -u +%Y-%m-%dT%H:%MZ)" "$(nproc)" "$cpu"
python3 - "$out" "${#sides[@]}" "${sides[@]}" "${binaries[@]}" "${benchmarks[@]}" <<'EOF'
import glob, re, statistics, sys
out, n = sys.argv[1], int(sys.argv[2])
sides, binaries, benchmarks = sys.argv[3:3 + n], sys.argv[3 + n:3 + 2 * n], sys.argv[3 + 2 * n:]

def steps(side, bench):
    counts = []
    for path in glob.glob(f"{out}/{side}/{bench}/cg.out.*"):
        with open(path) as f:
            m = re.search(r"^summary: (\d+)", f.read(), re.M)
        if m and int(m.group(1)) > 0:
            counts.append(int(m.group(1)))
    return counts

for side, binary in zip(sides, binaries):
    print(f"{side}: {binary}")
print("instructions per step (updateActivityView and renderFrame), median of the steps counted:")
for bench in benchmarks:
    line = f"  {bench:34}"
    base = None
    for side in sides:
        counts = steps(side, bench)
        if not counts:
            line += f"  {side} -"
            continue
        median = statistics.median(counts)
        line += f"  {side} {median:11,.0f} ({len(counts)} steps)"
        if base is None:
            base = median
        elif base > 0:
            line += f"  {median / base:.3f} of peer"
    print(line)
EOF
rm -rf "$out"
