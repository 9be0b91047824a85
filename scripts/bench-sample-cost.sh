#!/usr/bin/env bash
# What one live sample costs the program itself, counted rather than timed:
# the instructions it runs (valgrind's callgrind, whole program with its
# libraries, start-up left out) and the system calls it makes (strace), per
# sample, while the graph's history fills (from the 5th sample to the 35th)
# and once it is full (from the 125th to the 155th). The program watches this
# machine's /proc/diskstats on a private Xvfb of its own. Counts do not depend
# on the machine's speed or load; they move a little with the devices that
# discard meanwhile. With KOVANLETH_BASE_BIN set, that program is counted
# beside KOVANLETH_BIN in the same run, so a before and after come from one
# run, and each figure is also given as a ratio to the base's.
#   scripts/bench-sample-cost.sh
# Environment: KOVANLETH_BIN (default: the Release build in build/release),
# KOVANLETH_BASE_BIN (none by default), KOVANLETH_SAMPLE_COST_ARGS (extra
# arguments for both, e.g. "--theme github-dark"),
# KOVANLETH_SAMPLE_COST_FIRST_DISPLAY (first display number tried, default 61).
# Takes about three minutes: the history fills at one sample a second.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev \
    xvfb xfonts-base valgrind strace || exit 1
program_under_test || exit 1

# Sample numbers (1 = the first printed table) that bound the two phases.
fill_from=5
fill_to=35
steady_from=125
steady_to=155

names=("program")
bins=("$KOVANLETH_BIN")
if [ -n "${KOVANLETH_BASE_BIN:-}" ]; then
    [ -x "$KOVANLETH_BASE_BIN" ] || { say "kovanleth: no program at $KOVANLETH_BASE_BIN"; exit 1; }
    names=("base" "program")
    bins=("$KOVANLETH_BASE_BIN" "$KOVANLETH_BIN")
fi
# shellcheck disable=SC2206 # split on purpose
extra=(${KOVANLETH_SAMPLE_COST_ARGS:-})

scratch=$(mktemp -d /tmp/kovanleth-sample-cost.XXXXXX)
xpids=()
ppids=()
trap stop_started_processes EXIT

# samples FILE: the printed tables so far (the program flushes each one).
samples() {
    local n
    n=$(grep -c '^DEVICE ' "$1" 2>/dev/null)
    echo "${n:-0}"
}

# wait_samples FILE N: until N tables are printed (at most 400 s).
wait_samples() {
    local tries=0
    while [ "$(samples "$1")" -lt "$2" ] && [ $tries -lt 4000 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
}

display=${KOVANLETH_SAMPLE_COST_FIRST_DISPLAY:-61}
start_one() { # KIND INDEX: KIND callgrind or strace
    local kind=$1 i=$2 dir="$scratch/$1-$2"
    mkdir -p "$dir/home"
    start_xvfb "$display" "$dir/xvfb.log" || exit 1
    xpids+=("$XVFB_PID")
    display=$((${XVFB_DISPLAY#:} + 1))
    if [ "$kind" = callgrind ]; then
        env DISPLAY="$XVFB_DISPLAY" HOME="$dir/home" valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" \
            "${bins[i]}" "${extra[@]}" >"$dir/out" 2>"$dir/err" </dev/null &
    else
        env DISPLAY="$XVFB_DISPLAY" HOME="$dir/home" strace -o "$dir/trace" "${bins[i]}" "${extra[@]}" \
            >"$dir/out" 2>"$dir/err" </dev/null &
    fi
    ppids+=($!)
    eval "pid_${kind}_$i=$!"
}

for i in "${!names[@]}"; do
    start_one callgrind "$i"
    start_one strace "$i"
done

# The callgrind runs: counters dumped at the phases' bounds; each dump holds
# what ran since the one before, so the second and fourth are the phases.
dumper() { # INDEX
    local i=$1 dir="$scratch/callgrind-$1" pid bound
    pid=$(eval echo "\$pid_callgrind_$i")
    for bound in $fill_from $fill_to $steady_from $steady_to; do
        wait_samples "$dir/out" "$bound"
        callgrind_control -d "at-$bound" "$pid" >/dev/null 2>&1
        samples "$dir/out" >>"$dir/bounds"
    done
}
dumpers=()
for i in "${!names[@]}"; do
    dumper "$i" &
    dumpers+=($!)
done
for pid in "${dumpers[@]}"; do wait "$pid"; done
for i in "${!names[@]}"; do
    wait_samples "$scratch/strace-$i/out" $((steady_to + 1))
done

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
printf 'sample cost, %s, nproc %s, %s; load average %s\n' "$(date -u +%Y-%m-%dT%H:%MZ)" "$(nproc)" "$cpu" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
[ ${#extra[@]} -gt 0 ] && printf 'arguments: %s\n' "${extra[*]}"

python3 - "$scratch" "${#names[@]}" "${names[@]}" "${bins[@]}" $fill_from $fill_to $steady_from $steady_to <<'EOF'
import collections, glob, re, sys
scratch, n = sys.argv[1], int(sys.argv[2])
names, bins = sys.argv[3:3 + n], sys.argv[3 + n:3 + 2 * n]
fill_from, fill_to, steady_from, steady_to = (int(x) for x in sys.argv[3 + 2 * n:])

def dumped(i, bound):
    for path in glob.glob(f"{scratch}/callgrind-{i}/cg.out*"):
        with open(path) as f:
            text = f.read()
        if f"desc: Trigger: Client Request: at-{bound}" in text or f"Trigger: dump at-{bound}" in text:
            return int(re.search(r"^summary: (\d+)", text, re.M).group(1))
    return None

def instructions(i, start, end):
    with open(f"{scratch}/callgrind-{i}/bounds") as f:
        bounds = [int(x) for x in f.read().split()]
    spent = dumped(i, end)
    index = [fill_from, fill_to, steady_from, steady_to].index(end)
    samples = bounds[index] - bounds[index - 1]
    return spent / samples if spent is not None and samples > 0 else None

call = re.compile(r"^([a-z_0-9]+)\(")
def syscalls(i, start, end):
    markers, calls = 0, []
    with open(f"{scratch}/strace-{i}/trace") as f:
        for line in f:
            m = call.match(line)
            if not m:
                continue
            if start <= markers < end:
                calls.append(m.group(1))
            if m.group(1) == "write" and line.startswith("write(1,"):
                markers += 1
    return len(calls) / (end - start), collections.Counter(calls)

rows = {}
for i, name in enumerate(names):
    for phase, (a, b) in (("filling", (fill_from, fill_to)), ("steady", (steady_from, steady_to))):
        ins = instructions(i, a, b)
        per, counter = syscalls(i, a, b)
        rows[(name, phase)] = (ins, per, counter, b - a)

for i, name in enumerate(names):
    print(f"{name}: {bins[i]}")
for phase, bounds in (("filling", (fill_from, fill_to)), ("steady", (steady_from, steady_to))):
    print(f"{phase} phase, samples {bounds[0]} to {bounds[1]}:")
    for name in names:
        ins, per, counter, count = rows[(name, phase)]
        line = f"  {name:8} instructions per sample {ins:12,.0f}   syscalls per sample {per:6.2f}"
        if name != names[0]:
            base = rows[(names[0], phase)]
            line += f"   ({ins / base[0]:.3f} and {per / base[1]:.3f} of base)"
        print(line)
        shown = ", ".join(f"{k} {v / count:.2f}" for k, v in counter.most_common())
        print(f"           {shown}")
EOF
