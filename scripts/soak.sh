#!/usr/bin/env bash
# Hours of watching, shortened: runs kovanleth on a private Xvfb watching live
# while a loop device takes a steady stream of discards ("Show all" ticked, so
# the loop device is listed and graphed) and the pointer keeps moving over the
# graph (crosshair and tooltip follow it). After a warm-up it reads the
# program's resident memory (VmRSS), its open file descriptors and its CPU per
# second (program and X server, from /proc/PID/task/*/schedstat), and again at
# the end, then prints both and the growth against the goals: resident memory
# grows by at most 64 KiB (judged in runs of 3 minutes or more) and open
# descriptors not at all.
#   scripts/soak.sh [MINUTES [ARGUMENT...]]   whole run, default 30; the first
#       minute is the warm-up (with MINUTES=1, the first 20 s); the ARGUMENTs go
#       to the program (e.g. --theme github-dark)
# Needs root (losetup, blkdiscard) and a loop device; without them it says so
# and exits 0 without running. Exits 1 when a goal is missed or the program ends.
# Environment: KOVANLETH_BIN (default: the Release build in build/release),
# KOVANLETH_XVFB_FIRST (first display number tried).
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

minutes=${1:-30}
[ $# -gt 0 ] && shift
case "$minutes" in
    '' | *[!0-9]* | 0) say "usage: scripts/soak.sh [MINUTES]"; exit 2 ;;
esac
total=$((minutes * 60))
warmup=60
[ "$minutes" -eq 1 ] && warmup=20
# CPU per second is read over a window of this many seconds after the warm-up
# and before the end.
cpuWindow=$(((total - warmup) / 4))
[ $cpuWindow -gt 60 ] && cpuWindow=60

skip() {
    say "kovanleth: soak skipped: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root for losetup and blkdiscard"
command -v losetup >/dev/null 2>&1 && command -v blkdiscard >/dev/null 2>&1 || skip "losetup or blkdiscard is missing"

ensure_packages cmake g++ make libx11-dev xvfb xfonts-base xdotool || exit 1

program_under_test || exit 1
bin=$KOVANLETH_BIN

scratch=$(mktemp -d /tmp/kovanleth-soak.XXXXXX)
loop=
programPid=
loadPid=
pointerPid=
cleanup() {
    local pid
    for pid in "$pointerPid" "$loadPid" "$programPid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null
    stop_private_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A sparse 256 MiB image; discards punch holes into it.
truncate -s 256M "$scratch/loop.img" || exit 1
loop=$(losetup -f --show "$scratch/loop.img" 2>/dev/null) || { loop=; skip "no free loop device"; }
blkdiscard -o 0 -l 1048576 "$loop" 2>/dev/null || skip "$loop takes no discards on this file system"

start_private_xvfb || exit 1

"$bin" "$@" >"$scratch/out.log" 2>"$scratch/err.log" </dev/null &
programPid=$!

window=
for _ in $(seq 100); do
    window=$(xdotool search --name '^kovanleth - util_tarsil$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$programPid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] || { say "kovanleth: the window did not appear"; cat "$scratch/err.log" >&2; exit 1; }
sleep 1
# "Show all": loop devices are listed only with it.
xdotool mousemove --window "$window" 200 562 click 1 || exit 1

# The steady discard stream: 1 MiB at a time, walking through the image, ten
# a second.
(
    offset=0
    while :; do
        blkdiscard -o $((offset * 1048576)) -l 1048576 "$loop" 2>/dev/null
        offset=$(((offset + 7) % 256))
        sleep 0.1
    done
) &
loadPid=$!

# The pointer wanders over the graph (20,70 to 940,290 in the window): bursts
# of five moves 0.1 s apart, then a rest of 1.2 s, as a person points and
# reads; each xdotool command chain holds twenty bursts.
(
    round=0
    while :; do
        args=()
        for k in $(seq 0 99); do
            x=$((40 + (k * 37 + round * 11) % 880))
            y=$((90 + (k * 13 + round * 7) % 180))
            pause=0.1
            [ $((k % 5)) -eq 4 ] && pause=1.2
            args+=(mousemove --window "$window" "$x" "$y" sleep "$pause")
        done
        xdotool "${args[@]}" 2>/dev/null || exit 0
        round=$((round + 1))
    done
) &
pointerPid=$!

cpu_ns() {
    [ -d "/proc/$1/task" ] || return 0
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { if (NR) printf "%.0f\n", sum }'
}
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# rss_parts PID: "anonymous A KiB, file F KiB" (heap and stacks; mapped code and data).
rss_parts() { awk '/^RssAnon:/ { a = $2 } /^RssFile:/ { f = $2 } END { printf "anonymous %s KiB, file %s KiB", a, f }' "/proc/$1/status" 2>/dev/null; }
fd_count() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
alive() { kill -0 "$programPid" 2>/dev/null || { say "kovanleth: the program ended"; cat "$scratch/err.log" >&2; exit 1; }; }
# cpu_per_second SECONDS: ms of CPU a second of the program and its X server
# over the next SECONDS, as "PROGRAM SERVER".
cpu_per_second() {
    local p0 s0 t0 p1 s1 t1
    p0=$(cpu_ns "$programPid"); s0=$(cpu_ns "$XVFB_PID"); t0=$(date +%s.%N)
    sleep "$1"
    p1=$(cpu_ns "$programPid"); s1=$(cpu_ns "$XVFB_PID"); t1=$(date +%s.%N)
    awk -v p0="$p0" -v p1="$p1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" \
        'BEGIN { t = t1 - t0; printf "%.3f %.3f\n", (p1 - p0) / 1e6 / t, (s1 - s0) / 1e6 / t }'
}

say "kovanleth: soak of $minutes min on $DISPLAY, discards on $loop, warm-up $warmup s"
sleep "$warmup"
alive
startRss=$(rss_kib "$programPid")
startFds=$(fd_count "$programPid")
read -r startCpu startServer < <(cpu_per_second "$cpuWindow")
alive
# Between the two CPU windows: resident memory and descriptors once a minute,
# on standard error, to show when any growth happens.
rest=$((total - warmup - 2 * cpuWindow))
elapsed=$((warmup + cpuWindow))
while [ $rest -gt 0 ]; do
    step=$((60 - elapsed % 60))
    [ $step -gt $rest ] && step=$rest
    sleep "$step"
    rest=$((rest - step))
    elapsed=$((elapsed + step))
    alive
    [ $((elapsed % 60)) -eq 0 ] && say "kovanleth: at $((elapsed / 60)) min: RSS $(rss_kib "$programPid") KiB ($(rss_parts "$programPid")), $(fd_count "$programPid") fds"
done
alive
read -r endCpu endServer < <(cpu_per_second "$cpuWindow")
alive
endRss=$(rss_kib "$programPid")
endFds=$(fd_count "$programPid")

printf 'Soak of %s min of kovanleth%s (%s, %s cores): figures after the %s s warm-up and at the end\n' "$minutes" "${*:+ $*}" \
    "$(date -u +%Y-%m-%dT%H:%MZ)" "$(nproc)" "$warmup"
printf '%-8s %10s %8s %14s %14s\n' "" "RSS KiB" "fds" "program ms/s" "X server ms/s"
printf '%-8s %10s %8s %14s %14s\n' "start" "$startRss" "$startFds" "$startCpu" "$startServer"
printf '%-8s %10s %8s %14s %14s\n' "end" "$endRss" "$endFds" "$endCpu" "$endServer"
# The console tables show whether the loop device was watched at all.
name=${loop#/dev/}
listed=$(awk -v name="$name" '$1 == name && $2 != "0B" { n++ } END { print n + 0 }' "$scratch/out.log")
printf '%s listed with discards in %s console tables\n' "$name" "$listed"
growth=$((endRss - startRss))
fdGrowth=$((endFds - startFds))
status=0
verdict() { if [ "$1" -le "$2" ]; then echo met; else echo MISSED; status=1; fi; }
# The two histories fill in the first two minutes of watching; a shorter run
# (CI's 60-second form) shows that filling, so only longer runs judge memory.
if [ "$minutes" -ge 3 ]; then
    rssVerdict=$(verdict $growth 64)
else
    rssVerdict="not judged in runs under 3 min"
fi
fdVerdict=$(verdict $fdGrowth 0)
[ "$rssVerdict" = MISSED ] && status=1
[ "$fdVerdict" = met ] || status=1
printf 'RSS growth %s KiB (goal <= 64 KiB: %s); fd growth %s (goal 0: %s)\n' "$growth" "$rssVerdict" "$fdGrowth" \
    "$fdVerdict"
[ "$listed" -gt 0 ] || { say "kovanleth: no console table showed discards on $name"; status=1; }
exit $status
