#!/usr/bin/env bash
# Whole-program cost of watching disk activity: kovanleth (plain, and with
# --theme github-dark) beside the X11 monitors people use instead (conky with
# a disk I/O text and two disk I/O graphs, xosview and gkrellm at their
# defaults). Every program runs on its own fresh Xvfb, all at the same time so
# the machine's noise hits them alike; after a settle the CPU time
# (run time of all threads from /proc/PID/task/*/schedstat) of the program and of its X server is
# read over the measuring window, and the program's peak resident memory
# (VmHWM) at its end. Start-up is the time from exec to the first complete
# frame on the screen, taken the same way for every program by
# bench/first_frame_probe (it starts the program and reads its window back
# until the drawn content holds still); the figure is the median over several
# starts, the first one being the start of the measured run. Prints one table
# and the goals: kovanleth's CPU per second (program + X server) at most half
# of conky's, its peak memory at most 4.5 MiB, its start-up below conky's and
# xosview's, and its unique memory (USS, from /proc/PID/smaps_rollup, shown
# with PSS) the lowest of all.
#   scripts/bench-peers.sh [SECONDS]     measuring window, default 60
# Environment: KOVANLETH_BIN (default: the Release build in build/release),
# KOVANLETH_PROBE (default: bench/first_frame_probe of that build),
# KOVANLETH_PEERS_FIRST_DISPLAY (first display number tried, default 21),
# KOVANLETH_PEERS_SETTLE (whole seconds before measuring, at least 2, default 3),
# KOVANLETH_PEERS_STARTS (start-ups per program, default 5), KOVANLETH_BASE_BIN
# (another build, e.g. the one before a change: its two windows run in the
# same run beside the others, and kovanleth's figures are also given as
# ratios to its).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

seconds=${1:-60}
settle=${KOVANLETH_PEERS_SETTLE:-3}
starts=${KOVANLETH_PEERS_STARTS:-5}
case "$seconds" in
    '' | *[!0-9]*) say "usage: scripts/bench-peers.sh [SECONDS]"; exit 2 ;;
esac
case "$settle$starts" in
    *[!0-9]*) say "kovanleth: KOVANLETH_PEERS_SETTLE and KOVANLETH_PEERS_STARTS take whole numbers"; exit 2 ;;
esac
[ "$settle" -ge 2 ] || settle=2
[ "$starts" -ge 1 ] || starts=1

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libbenchmark-dev xvfb xfonts-base \
    conky-std xosview gkrellm || exit 1

program_under_test || exit 1
bin=$KOVANLETH_BIN
probe=${KOVANLETH_PROBE:-}
if [ -z "$probe" ]; then
    release_build --bench first_frame_probe || exit 1
    probe=build/release/bench/first_frame_probe
fi
[ -x "$probe" ] || { say "kovanleth: no start-up probe at $probe"; exit 1; }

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

# The github-dark window runs a copy of the binary: two processes of one
# file share its pages, which would then count in neither's USS, while every
# other monitor runs alone.
darkBin=$scratch/kovanleth-dark
cp "$bin" "$darkBin" || { say "kovanleth: cannot copy $bin"; exit 1; }
names=("kovanleth" "kovanleth --theme github-dark" "conky" "xosview" "gkrellm")
commands=("$bin" "$darkBin --theme github-dark" "conky -c $scratch/conky.conf" "xosview" "gkrellm")
if [ -n "${KOVANLETH_BASE_BIN:-}" ]; then
    [ -x "$KOVANLETH_BASE_BIN" ] || { say "kovanleth: no program at $KOVANLETH_BASE_BIN"; exit 1; }
    cp "$KOVANLETH_BASE_BIN" "$scratch/kovanleth-base" && cp "$KOVANLETH_BASE_BIN" "$scratch/kovanleth-base-dark" \
        || { say "kovanleth: cannot copy $KOVANLETH_BASE_BIN"; exit 1; }
    names+=("base kovanleth" "base kovanleth --theme github-dark")
    commands+=("$scratch/kovanleth-base" "$scratch/kovanleth-base-dark --theme github-dark")
fi

xpids=()
ppids=()
trap stop_started_processes EXIT

# cpu_ns PID: nanoseconds the process has run on a CPU, summed over its
# threads from /proc/PID/task/*/schedstat (empty when the process is gone).
# utime + stime count whole clock ticks, too coarse for programs that run a
# millisecond a second.
cpu_ns() {
    [ -d "/proc/$1/task" ] || return 0
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { if (NR) printf "%.0f\n", sum }'
}

peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }

# pss_uss_kib PID: "PSS USS" in KiB from /proc/PID/smaps_rollup: the share of
# the process's pages it pays for when shared pages are split among their
# users (PSS), and the pages only it uses (USS, its private pages), which is
# what ending it would give back.
pss_uss_kib() {
    awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty|Hugetlb):/ { uss += $2 } END { if (pss != "") print pss, uss }' \
        "/proc/$1/smaps_rollup" 2>/dev/null
}

display=${KOVANLETH_PEERS_FIRST_DISPLAY:-21}
displays=()
for i in "${!names[@]}"; do
    start_xvfb "$display" "$scratch/xvfb-$i.log" || exit 1
    xpids[i]=$XVFB_PID
    display=${XVFB_DISPLAY#:}
    displays[i]=$display
    display=$((display + 1))
done

# start_all ROUND SECONDS: starts every program through the probe on its own
# server, all at once, and waits the SECONDS the probes watch; the programs'
# pids are then in ppids, their start-ups in $scratch/start-ROUND-I.
start_all() {
    local round=$1 watch=$2 i probes=()
    for i in "${!names[@]}"; do
        mkdir -p "$scratch/home-$round-$i"
        # A fresh HOME per program and start: no saved settings, and gkrellm's
        # first run does not stop for questions.
        # shellcheck disable=SC2086 # the command line is split on purpose
        env DISPLAY=":${displays[i]}" HOME="$scratch/home-$round-$i" "$probe" "$watch" "$scratch/start-$round-$i" -- \
            ${commands[i]} >/dev/null 2>>"$scratch/err-$i.log" </dev/null &
        probes[i]=$!
    done
    for i in "${!names[@]}"; do
        wait "${probes[i]}"
        ppids[i]=$(awk '$1 == "pid" { print $2 }' "$scratch/start-$round-$i" 2>/dev/null)
    done
}

stop_all() {
    local pid
    for pid in "${ppids[@]}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null
    done
    # The programs are the probes' children, not this shell's: wait by polling.
    for pid in "${ppids[@]}"; do
        [ -n "$pid" ] || continue
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    ppids=()
}

# The probes of the measured run watch for all but the last half second of
# the settle, so their read-backs stay out of the measuring window.
start_all 0 "$((settle - 1)).5"
sleep 0.5
started=$(date +%s.%N)
startProgram=()
startServer=()
for i in "${!names[@]}"; do
    startProgram[i]=$(cpu_ns "${ppids[i]}")
    startServer[i]=$(cpu_ns "${xpids[i]}")
done
sleep "$seconds"
ended=$(date +%s.%N)

endProgram=()
endServer=()
peaks=()
psses=()
usses=()
for i in "${!names[@]}"; do
    endProgram[i]=$(cpu_ns "${ppids[i]}")
    endServer[i]=$(cpu_ns "${xpids[i]}")
    peaks[i]=$(peak_kib "${ppids[i]}")
    read -r psses[i] usses[i] <<<"$(pss_uss_kib "${ppids[i]}")"
done

# More start-ups, all programs at once each round, for a median.
for round in $(seq 1 $((starts - 1))); do
    stop_all
    start_all "$round" 1.5
done
stop_all

# startup_ms I: median first-frame time of program I over the rounds, or "-".
startup_ms() {
    local round
    for round in $(seq 0 $((starts - 1))); do
        awk '$1 == "first-frame" && $2 >= 0 { print $2 }' "$scratch/start-$round-$1" 2>/dev/null
    done | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
                                               else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf 'Watching for %s s after %s s of settling, %s, %s cores; start-up: median of %s\n' "$seconds" "$settle" \
    "$(date -u +%Y-%m-%d)" "$(nproc)" "$starts"
printf '%-30s %12s %12s %12s %14s %8s %8s %12s\n' "program" "program ms/s" "X server ms/s" "total ms/s" "peak RSS MiB" \
    "PSS MiB" "USS MiB" "start-up ms"
totals=()
startups=()
for i in "${!names[@]}"; do
    startups[i]=$(startup_ms "$i")
    if [ -z "${startProgram[i]}" ] || [ -z "${endProgram[i]}" ] || [ -z "${endServer[i]}" ]; then
        printf '%-30s %s\n' "${names[i]}" "exited early (see its error output below)"
        sed 's/^/    /' "$scratch/err-$i.log" | head -5
        continue
    fi
    line=$(awk -v name="${names[i]}" -v p0="${startProgram[i]}" -v p1="${endProgram[i]}" -v s0="${startServer[i]}" \
        -v s1="${endServer[i]}" -v t0="$started" -v t1="$ended" -v peak="${peaks[i]}" -v up="${startups[i]}" \
        -v pss="${psses[i]:-0}" -v uss="${usses[i]:-0}" 'BEGIN {
            t = t1 - t0
            p = (p1 - p0) / 1e6 / t
            s = (s1 - s0) / 1e6 / t
            printf "%-30s %12.3f %12.3f %12.3f %14.2f %8.2f %8.2f %12s|%.6f\n", name, p, s, p + s, peak / 1024, pss / 1024,
                uss / 1024, up, p + s
        }')
    printf '%s\n' "${line%|*}"
    totals[i]=${line##*|}
done

# The goals, for both kovanleth rows (0 and 1) against conky (2) and xosview (3).
for i in 0 1; do
    [ -n "${totals[i]:-}" ] || continue
    awk -v name="${names[i]}" -v cpu="${totals[i]}" -v conky="${totals[2]:-}" -v peak="${peaks[i]}" \
        -v up="${startups[i]}" -v upConky="${startups[2]}" -v upXosview="${startups[3]}" 'BEGIN {
        verdict = (conky != "" && cpu <= conky / 2) ? "met" : "MISSED"
        printf "%s: CPU %.3f ms/s, half of conky\047s is %s (goal <= half: %s);", name, cpu,
            conky == "" ? "-" : sprintf("%.3f", conky / 2), verdict
        printf " peak %.2f MiB (goal <= 4.5: %s);", peak / 1024, peak / 1024 <= 4.5 ? "met" : "MISSED"
        ok = up != "-" && upConky != "-" && upXosview != "-" && up + 0 < upConky + 0 && up + 0 < upXosview + 0
        printf " start-up %s ms, conky %s, xosview %s (goal below both: %s)\n", up, upConky, upXosview,
            ok ? "met" : "MISSED"
    }'
done

# Memory as a desktop pays it: kovanleth's USS against the lowest of the other
# X11 monitors measured.
lowest=
for i in 2 3 4; do
    [ -n "${usses[i]:-}" ] || continue
    if [ -z "$lowest" ] || [ "${usses[i]}" -lt "$lowest" ]; then lowest=${usses[i]}; fi
done
for i in 0 1; do
    [ -n "${usses[i]:-}" ] && [ -n "$lowest" ] || continue
    awk -v name="${names[i]}" -v uss="${usses[i]}" -v pss="${psses[i]}" -v lowest="$lowest" 'BEGIN {
        printf "%s: USS %.2f MiB, PSS %.2f MiB; lowest USS of the other monitors %.2f MiB (goal the lowest of all: %s)\n",
            name, uss / 1024, pss / 1024, lowest / 1024, uss <= lowest ? "met" : "MISSED"
    }'
done

# Beside the base build: each kovanleth row against the same row of the base.
if [ -n "${KOVANLETH_BASE_BIN:-}" ]; then
    for i in 0 1; do
        b=$((i + 5))
        [ -n "${usses[i]:-}" ] && [ -n "${usses[b]:-}" ] && [ -n "${totals[i]:-}" ] && [ -n "${totals[b]:-}" ] || continue
        awk -v name="${names[i]}" -v uss="${usses[i]}" -v buss="${usses[b]}" -v pss="${psses[i]}" -v bpss="${psses[b]}" \
            -v peak="${peaks[i]}" -v bpeak="${peaks[b]}" -v cpu="${totals[i]}" -v bcpu="${totals[b]}" 'BEGIN {
            printf "%s against the base: USS %.3f, PSS %.3f, peak RSS %.3f, CPU %.3f of its\n", name,
                uss / buss, pss / bpss, peak / bpeak, cpu / bcpu
        }'
    done
fi
