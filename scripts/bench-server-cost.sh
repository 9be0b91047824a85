#!/usr/bin/env bash
# What the X server itself does for one frame of the monitor window, counted
# in instructions: Xvfb runs under valgrind's callgrind, frame_bench draws the
# frames of one case against it, and the counting shim (bench/xlib_counter.cpp,
# its KOVANLETH_XCOUNT_MARK) zeroes the server's counts once the set-up and
# the first frames are done and dumps them after a known number of frames,
# each ended by an XSync the server has answered. The counts do not depend on
# the machine's speed or load (a run of the same frames twice differs by a few
# hundred instructions of the server's idle loop in millions).
#   scripts/bench-server-cost.sh [FRAMES]     default 60 frames a case
# Prints for each case the server's instructions per frame and where they go,
# by the kind of request (the server's own functions that carry out each
# kind). Builds the benchmarks in build/release unless KOVANLETH_BENCH_DIR
# names a build directory whose bench/ holds them. With
# KOVANLETH_PEER_BUILD=DIR, another build tree of kovanleth (an older
# commit's, with DIR/bench/frame_bench) is counted beside this one, on the
# same server, through this build's shim. KOVANLETH_SERVER_CASES lists other
# frame_bench cases (names without "BM_", separated by spaces).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

frames=${1:-60}
case "$frames" in
    '' | *[!0-9]* | 0) say "usage: scripts/bench-server-cost.sh [FRAMES]"; exit 2 ;;
esac
# Intervals after the window's creation before the count starts: its
# creation, its first frames and the cases' own preparing frames.
from=10

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libbenchmark-dev xvfb xfonts-base python3 valgrind || exit 1

dir=${KOVANLETH_BENCH_DIR:-}
if [ -z "$dir" ]; then
    dir=build/release
    release_build --bench frame_bench xlib_counter || exit 1
fi
shim=$PWD/$dir/bench/libxlib_counter.so
case "$dir" in /*) shim=$dir/bench/libxlib_counter.so ;; esac
[ -f "$shim" ] || { say "kovanleth: no $shim"; exit 1; }
grep -q KOVANLETH_XCOUNT_MARK_START "$shim" || { say "kovanleth: $shim cannot mark the server's frames"; exit 1; }
peer=${KOVANLETH_PEER_BUILD:-}
if [ -n "$peer" ]; then
    peer=$(cd "$peer" && pwd) || exit 1
    [ -x "$peer/bench/frame_bench" ] || { say "kovanleth: no $peer/bench/frame_bench"; exit 1; }
fi
cases=${KOVANLETH_SERVER_CASES:-"FramePlainQuietSample FrameSmoothGithubDarkQuietSample FramePlainFillingIdleSample FrameSmoothGithubDarkFillingIdleSample FramePlainSample FrameSmoothGithubDarkSample FramePlainSampleAway FramePlainIdleSample"}

out=$(mktemp -d /tmp/kovanleth-server-cost.XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    if [ -n "${KOVANLETH_SERVER_KEEP:-}" ]; then say "kovanleth: the counts stay in $out"; else rm -rf "$out"; fi
}
trap cleanup EXIT

# The server under callgrind, on the first free display from
# KOVANLETH_XVFB_FIRST (default 90) on.
n=${KOVANLETH_XVFB_FIRST:-90}
while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
valgrind --tool=callgrind --callgrind-out-file="$out/server.cg" --dump-instr=no \
    Xvfb ":${n}" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$out/server.log" 2>&1 &
server=$!
tries=0
while running "$server" && [ ! -e "/tmp/.X11-unix/X${n}" ] && [ $tries -le 600 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
running "$server" && [ -e "/tmp/.X11-unix/X${n}" ] || { say "kovanleth: Xvfb :${n} under callgrind did not start"; cat "$out/server.log" >&2; exit 1; }
export DISPLAY=":${n}"
dumps=0

# count BENCH CASE NAME : the server's counts over FRAMES frames of the case,
# into $out/NAME.cg.
count() {
    local bench=$1 which=$2 name=$3
    KOVANLETH_XCOUNT_MARK="$from $frames" \
        KOVANLETH_XCOUNT_MARK_START="callgrind_control -z $server >/dev/null 2>&1" \
        KOVANLETH_XCOUNT_MARK_END="callgrind_control -d $name $server >/dev/null 2>&1" \
        LD_PRELOAD="$shim" timeout 900 "$bench" --benchmark_filter="^BM_$which/" --benchmark_min_time=100000 \
        >"$out/$name.log" 2>&1
    local rc=$?
    dumps=$((dumps + 1))
    if [ $rc -ne 0 ] || [ ! -f "$out/server.cg.$dumps" ]; then
        say "kovanleth: counting $which with $bench failed"
        cat "$out/$name.log" >&2
        return 1
    fi
    callgrind_annotate --inclusive=yes --threshold=100 "$out/server.cg.$dumps" >"$out/$name.cg" 2>/dev/null
}

echo "X server instructions per frame (Xvfb under callgrind, $frames frames a case after $from set-up intervals)"
for which in $cases; do
    count "$dir/bench/frame_bench" "$which" "$which.this" || continue
    peerFile=
    if [ -n "$peer" ]; then
        count "$peer/bench/frame_bench" "$which" "$which.peer" && peerFile=$out/$which.peer.cg
    fi
    python3 - "$out/$which.this.cg" "$frames" "$which" "$peerFile" <<'EOF'
import re, sys
path, frames, which, peer_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def inclusive(path):
    """Inclusive instructions by function name, and the total."""
    counts, total = {}, 0
    for line in open(path):
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(\S.*?)\s+\[", line)
        if m:
            name = m.group(2).split(":")[-1].split("@")[0]
            counts[name] = counts.get(name, 0) + int(m.group(1).replace(",", ""))
        m = re.match(r"\s*([\d,]+)\s+\(.*\)\s+PROGRAM TOTALS", line)
        if m:
            total = int(m.group(1).replace(",", ""))
    return counts, total

def kinds(path):
    """Instructions per frame by kind of request; the kinds do not overlap."""
    c, total = inclusive(path)
    get = lambda *names: sum(c.get(n, 0) for n in names)
    wide = get("miWideLine", "miWideDash")
    k = [
        ("lines through the wide-line code (width 1 and up, dashes)", wide),
        # PolyLine and PolySegment beyond the wide-line code they call; a
        # wide or dashed PolySegment is drawn as one PolyLine a segment.
        ("lines of width 0", get("fbPolyLine", "fbPolySegment") - get("miPolySegment") - wide),
        ("arcs (PolyArc, PolyFillArc)", get("fbPolyArc", "miPolyFillArc")),
        ("fills (PolyFillRectangle)", get("fbPolyFillRect")),
        ("copies (CopyArea)", get("fbCopyArea")),
        ("text (PolyText, ImageText)", get("PolyText", "ImageText")),
        ("images (PutImage, GetImage)", get("fbPutImage", "fbGetImage")),
        ("clip changes (SetClipRectangles)", get("SetClipRects")),
        ("GC changes (ChangeGC)", get("ChangeGC")),
        ("GC validation before drawing", get("ValidateGC")),
    ]
    k.append(("the rest (reading and dispatching requests, look-ups, idle)", total - sum(v for _, v in k)))
    return [(what, v / frames) for what, v in k], total / frames

this, total = kinds(path)
peer = kinds(peer_path) if peer_path else None
print()
if peer:
    print(f"{which:62} {'this':>11} {'peer':>11} {'this/peer':>9}")
    print(f"{'  instructions per frame':62} {total:11.0f} {peer[1]:11.0f} {total / peer[1]:9.3f}")
    for (what, v), (_, p) in zip(this, peer[0]):
        print(f"{'    ' + what:62} {v:11.0f} {p:11.0f}")
else:
    print(f"{which:62} {'this':>11}")
    print(f"{'  instructions per frame':62} {total:11.0f}")
    for what, v in this:
        print(f"{'    ' + what:62} {v:11.0f}")
EOF
done
echo
echo "(nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); instruction counts do not depend on the machine's load)"
