#!/usr/bin/env bash
# Whole-program cost of watching disk activity: kovanleth (plain, and with
# --theme github-dark) beside the X11 monitors people use instead (conky with
# a disk I/O text and two disk I/O graphs, xosview and gkrellm at their
# defaults). Every program runs on its own fresh Xvfb, all at the same time so
# the machine's noise hits them alike; after a settle the CPU time
# (run time of all threads from /proc/PID/task/*/schedstat) of the program and of its X server is
# read over the measuring window, and the program's peak resident memory
# (VmHWM) at its end. Prints one table; kovanleth is meant to be cheaper than
# every peer in CPU per second (program + X server) and in peak memory.
#   scripts/bench-peers.sh [SECONDS]     measuring window, default 60
# Environment: KOVANLETH_BIN (default: the Release build in build/release),
# KOVANLETH_PEERS_FIRST_DISPLAY (first display number tried, default 21),
# KOVANLETH_PEERS_SETTLE (seconds before measuring, default 3).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

seconds=${1:-60}
settle=${KOVANLETH_PEERS_SETTLE:-3}
case "$seconds" in
    '' | *[!0-9]*) say "usage: scripts/bench-peers.sh [SECONDS]"; exit 2 ;;
esac

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev xvfb xfonts-base conky-std xosview gkrellm || exit 1

program_under_test || exit 1
bin=$KOVANLETH_BIN

scratch=$(mktemp -d /tmp/kovanleth-peers.XXXXXX)
cat >"$scratch/conky.conf" <<'EOF'
conky.config = {
    out_to_x = true,
    out_to_console = false,
    own_window = true,
    own_window_type = 'normal',
    background = false,
    double_buffer = true,
    update_interval = 1,
    use_xft = false,
    font = 'fixed',
    minimum_width = 320,
    minimum_height = 160,
};
conky.text = [[
Disk I/O: ${diskio}  read ${diskio_read}  write ${diskio_write}
${diskiograph_read 40,300}
${diskiograph_write 40,300}
]];
EOF

names=("kovanleth" "kovanleth --theme github-dark" "conky" "xosview" "gkrellm")
commands=("$bin" "$bin --theme github-dark" "conky -c $scratch/conky.conf" "xosview" "gkrellm")

xpids=()
ppids=()
cleanup() {
    local pid
    for pid in "${ppids[@]}" "${xpids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# cpu_ns PID: nanoseconds the process has run on a CPU, summed over its
# threads from /proc/PID/task/*/schedstat (empty when the process is gone).
# utime + stime count whole clock ticks, too coarse for programs that run a
# millisecond a second.
cpu_ns() {
    [ -d "/proc/$1/task" ] || return 0
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { if (NR) printf "%.0f\n", sum }'
}

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

display=${KOVANLETH_PEERS_FIRST_DISPLAY:-21}
for i in "${!names[@]}"; do
    start_xvfb "$display" "$scratch/xvfb-$i.log" || exit 1
    xpids[i]=$XVFB_PID
    display=${XVFB_DISPLAY#:}
    mkdir -p "$scratch/home-$i"
    # A fresh HOME per program: no saved settings, and gkrellm's first run
    # does not stop for questions.
    # shellcheck disable=SC2086 # the command line is split on purpose
    env DISPLAY=":${display}" HOME="$scratch/home-$i" ${commands[i]} >/dev/null 2>"$scratch/err-$i.log" </dev/null &
    ppids[i]=$!
    display=$((display + 1))
done

sleep "$settle"
started=$(date +%s.%N)
startProgram=()
startServer=()
for i in "${!names[@]}"; do
    startProgram[i]=$(cpu_ns "${ppids[i]}")
    startServer[i]=$(cpu_ns "${xpids[i]}")
done
sleep "$seconds"
ended=$(date +%s.%N)

printf 'Watching for %s s after %s s of settling, %s, %s\n' "$seconds" "$settle" "$(date -u +%Y-%m-%d)" \
    "$(nproc) cores"
printf '%-30s %12s %12s %12s %14s\n' "program" "program ms/s" "X server ms/s" "total ms/s" "peak RSS MiB"
for i in "${!names[@]}"; do
    endProgram=$(cpu_ns "${ppids[i]}")
    endServer=$(cpu_ns "${xpids[i]}")
    peak=$(peak_kib "${ppids[i]}")
    if [ -z "${startProgram[i]}" ] || [ -z "$endProgram" ] || [ -z "$endServer" ]; then
        printf '%-30s %s\n' "${names[i]}" "exited early (see its error output below)"
        sed 's/^/    /' "$scratch/err-$i.log" | head -5
        continue
    fi
    awk -v name="${names[i]}" -v p0="${startProgram[i]}" -v p1="$endProgram" -v s0="${startServer[i]}" \
        -v s1="$endServer" -v t0="$started" -v t1="$ended" -v peak="$peak" 'BEGIN {
            t = t1 - t0
            p = (p1 - p0) / 1e6 / t
            s = (s1 - s0) / 1e6 / t
            printf "%-30s %12.3f %12.3f %12.3f %14.2f\n", name, p, s, p + s, peak / 1024
        }'
done
