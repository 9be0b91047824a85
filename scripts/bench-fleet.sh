#!/usr/bin/env bash
# The fleet mode's cost per sample against a real Prometheus holding a
# made-up fleet of HOSTS x 10 devices (scripts/fleet_backfill.py: three
# minutes of 15 s scrapes, backfilled with promtool tsdb create-blocks-from
# openmetrics), started on 127.0.0.1 with temporary storage. Per sample, side
# by side in one run (bench/fleet_probe, SAMPLES rounds, the three ways in
# turn): the bytes received, the time from the request to the rows ready and
# the client's CPU time, for the figures the server computes ("computed")
# and for every series' raw samples worked out by the client ("raw"), beside
# the server's own floor for touching every series once,
# count(node_disk_discarded_sectors_total). Prints medians and the ratios the
# goals are stated in:
#   computed bytes < 100 KB; computed time < 2 x count's; computed CPU < raw CPU / 10.
#   scripts/bench-fleet.sh [SAMPLES [HOSTS...]]     default 7 samples, 1000 and 10000 hosts
# KOVANLETH_FLEET_SEED replays a fleet; KOVANLETH_FLEET_PORT picks the port (default 39190).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

samples=${1:-7}
case "$samples" in
    '' | *[!0-9]*) say "usage: scripts/bench-fleet.sh [SAMPLES [HOSTS...]]"; exit 2 ;;
esac
shift $(($# > 0 ? 1 : 0))
fleets=("$@")
[ ${#fleets[@]} -eq 0 ] && fleets=(1000 10000)

ensure_packages cmake g++ make libcurl4-openssl-dev libsimdjson-dev libbenchmark-dev prometheus python3 || exit 1
release_build --bench fleet_probe || exit 1
probe=build/release/bench/fleet_probe

seed=${KOVANLETH_FLEET_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
port=${KOVANLETH_FLEET_PORT:-39190}
work=$(mktemp -d /tmp/kovanleth-bench-fleet.XXXXXX) || exit 1
prometheus_pid=
cleanup() {
    [ -n "$prometheus_pid" ] && kill "$prometheus_pid" 2>/dev/null && wait "$prometheus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

say "kovanleth: machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
say "kovanleth: fleet seed $seed (KOVANLETH_FLEET_SEED=$seed replays it)"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "nan" }'; }
# field NAME FILE: the medians of NAME's values over the lines of FILE
field() { awk -v name="$1" '{ for (i = 1; i < NF; ++i) if ($i == name) print $(i + 1) }' "$2" | median; }

status=0
for hosts in "${fleets[@]}"; do
    rm -rf "$work/tsdb" "$work/fleet.om"
    end=$(($(date +%s) - 30))
    python3 scripts/fleet_backfill.py --hosts "$hosts" --end "$end" --seed "$seed" >"$work/fleet.om" 2>/dev/null || exit 1
    promtool tsdb create-blocks-from openmetrics "$work/fleet.om" "$work/tsdb" >/dev/null || exit 1
    rm -f "$work/fleet.om"
    printf 'global:\n  scrape_interval: 15s\n' >"$work/prometheus.yml"
    prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
        --storage.tsdb.retention.time=10y --web.listen-address="127.0.0.1:$port" >"$work/prometheus.log" 2>&1 &
    prometheus_pid=$!
    for _ in $(seq 600); do
        curl -sf "http://127.0.0.1:$port/-/ready" >/dev/null 2>&1 && break
        sleep 0.1
    done
    server="http://127.0.0.1:$port"
    # One warm-up each, then the three ways in turn, so that the machine's
    # load falls on all of them alike.
    for way in count raw computed; do "$probe" "$server" "$way" 1 "$end" >/dev/null; done
    : >"$work/count" ; : >"$work/raw" ; : >"$work/computed"
    for _ in $(seq "$samples"); do
        for way in count raw computed; do "$probe" "$server" "$way" 1 "$end" >>"$work/$way"; done
    done
    kill "$prometheus_pid"; wait "$prometheus_pid" 2>/dev/null; prometheus_pid=

    series=$((hosts * 10))
    countMs=$(field ms "$work/count")
    rawBytes=$(field bytes "$work/raw"); rawMs=$(field ms "$work/raw"); rawCpu=$(field cpu-ms "$work/raw")
    newBytes=$(field bytes "$work/computed"); newMs=$(field ms "$work/computed"); newCpu=$(field cpu-ms "$work/computed")
    grep -v ' ok' "$work/computed" && status=1
    say ""
    say "kovanleth: $hosts hosts x 10 devices ($series devices), medians of $samples samples"
    printf '%-10s %14s %12s %12s\n' way "bytes/sample" "ms to rows" "client CPU ms" >&2
    printf '%-10s %14s %12s %12s\n' count - "$countMs" - >&2
    printf '%-10s %14s %12s %12s\n' raw "$rawBytes" "$rawMs" "$rawCpu" >&2
    printf '%-10s %14s %12s %12s\n' computed "$newBytes" "$newMs" "$newCpu" >&2
    awk -v nb="$newBytes" -v nm="$newMs" -v cm="$countMs" -v nc="$newCpu" -v rc="$rawCpu" -v rm="$rawMs" 'BEGIN {
        printf "computed: %.1f KB a sample (goal < 100 KB); %.2f x count'"'"'s time (goal < 2); CPU %.4f of raw (goal < 0.1); raw took %.2f x count'"'"'s time\n",
            nb / 1000, nm / cm, nc / rc, rm / cm }' >&2
done
exit $status
