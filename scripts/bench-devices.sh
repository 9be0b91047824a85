#!/usr/bin/env bash
# 10,000 devices: the live sampling step beside `iostat -d -x -p ALL` on the
# same diskstats file, and the window's memory while it watches them. The
# machine is bench/large_machine.h's (disks, partitions, md RAID, LVM on
# dm-crypt, loop devices), laid out by bench/devices_probe in a scratch
# directory; in a private mount namespace (unshare -m) its diskstats file is
# bound over /proc/diskstats, which both programs read, and its sysfs tree
# over /sys. Nothing outside the namespace changes.
#   - CPU time per step: each program runs 1 step and 1 + K steps a second
#     apart (devices_probe steps N; iostat INTERVAL N reports), the pairs of
#     both programs at the same time; the difference over K is the cost of
#     one step without the start. ROUNDS rounds give min/median/max.
#   - Instructions per step (valgrind's callgrind, user space only): 1 step
#     against 2, once: exact counts that do not depend on the machine's load.
#   - The window (kovanleth on a private Xvfb) watching the machine: VmRSS and
#     VmHWM, PSS and USS after a settle, with its diskstats file alone (the
#     devices unknown to sysfs) and with its sysfs tree too, ROUNDS windows of
#     each at the same time.
#   With KOVANLETH_PEER_BUILD=DIR, another Release build tree of kovanleth
#   (an older commit's, built with --bench: DIR/app/kovanleth and
#   DIR/bench/devices_probe) is measured beside this one: its instructions
#   per step, and its windows at the same time as these.
#   scripts/bench-devices.sh [ROUNDS [K]]     default 3 rounds, K = 10
# Needs root for the namespace; says so and exits 0 without it.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/common.sh

rounds=${1:-3}
steps=${2:-10}
case "$rounds$steps" in
    '' | *[!0-9]*) say "usage: scripts/bench-devices.sh [ROUNDS [K]]"; exit 2 ;;
esac
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    say "bench-devices: skipped: binding a diskstats file over /proc/diskstats needs root and unshare"
    exit 0
fi

ensure_packages cmake g++ make libx11-dev pkg-config libcurl4-openssl-dev libsimdjson-dev libsystemd-dev libbenchmark-dev \
    xvfb xfonts-base sysstat valgrind python3 || exit 1
release_build --bench devices_probe kovanleth || exit 1
peer=${KOVANLETH_PEER_BUILD:-}
if [ -n "$peer" ]; then
    peer=$(cd "$peer" && pwd) || exit 1
    for f in app/kovanleth bench/devices_probe; do
        [ -x "$peer/$f" ] || { say "bench-devices: no $peer/$f"; exit 1; }
    done
fi

start_private_xvfb || exit 1
scratch=$(mktemp -d /tmp/kovanleth-devices.XXXXXX)
trap 'stop_private_xvfb; rm -rf "$scratch"' EXIT
mkdir "$scratch/machine"
build/release/bench/devices_probe make "$scratch/machine" >/dev/null || exit 1

unshare -m python3 - "$scratch" "$rounds" "$steps" "$PWD/build/release" "$peer" <<'EOF'
import os, statistics, subprocess, sys, time

scratch, rounds, steps, build, peer = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
machine = f"{scratch}/machine"
probe = f"{build}/bench/devices_probe"
program = f"{build}/app/kovanleth"
iostat = ["iostat", "-d", "-x", "-p", "ALL"]

def mount(source, target):
    subprocess.run(["mount", "--bind", source, target], check=True)

def umount(target):
    subprocess.run(["umount", target], check=True)

# The namespace's mounts stay in it (unshare -m makes them private).
mount(f"{machine}/diskstats-1", "/proc/diskstats")
mount(f"{machine}/sys", "/sys")

def start(argv):
    out = open("/dev/null", "w")
    return subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE)

def cpu_of(procs):
    """Waits for each process; its user + system CPU seconds (os.wait4)."""
    times = []
    for p in procs:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit(f"bench-devices: {p.args[0]} exited {p.returncode}: {p.stderr.read().decode()}")
        times.append(usage.ru_utime + usage.ru_stime)
    return times

def ours(n, probe=probe):
    return [probe, "steps", str(n), "/sys", "/proc/diskstats"]

def theirs(n):
    return iostat + ["1", str(n)]

lines = sum(1 for _ in open("/proc/diskstats"))
print(f"10,000-device machine: {lines} lines in its diskstats file; nproc {os.cpu_count()}, "
      f"{next(l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name'))}, "
      f"load {os.getloadavg()[0]:.1f} at the start")

per_step = {"kovanleth": [], "iostat": []}
for r in range(rounds):
    long_runs = cpu_of([start(ours(1 + steps)), start(theirs(1 + steps))])
    short_runs = cpu_of([start(ours(1)), start(theirs(1))])
    per_step["kovanleth"].append((long_runs[0] - short_runs[0]) / steps)
    per_step["iostat"].append((long_runs[1] - short_runs[1]) / steps)
ratios = sorted(a / b for a, b in zip(per_step["kovanleth"], per_step["iostat"]))

def mmm(values, scale=1.0, fmt="{:.3f}"):
    v = sorted(values)
    return " / ".join(fmt.format(x * scale) for x in (v[0], statistics.median(v), v[-1]))

print()
print(f"CPU time per sampling step (min / median / max of {rounds} rounds, {steps} steps a round against 1)")
print(f"  kovanleth (read, sample, console table, trim runs, view): {mmm(per_step['kovanleth'], 1e3)} ms")
print(f"  iostat -d -x -p ALL (one report into /dev/null):          {mmm(per_step['iostat'], 1e3)} ms")
print(f"  kovanleth / iostat:                                      {mmm(ratios, 1.0, '{:.4f}')}   goal <= 1")

def instructions(argv):
    out = f"{scratch}/callgrind.out"
    run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in run.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1].strip())
    sys.exit(f"bench-devices: callgrind gave no count for {argv[0]}")

ours_ir = instructions(ours(2)) - instructions(ours(1))
theirs_ir = instructions(theirs(2)) - instructions(theirs(1))
print()
print("Instructions per sampling step (callgrind, user space, 2 steps against 1)")
print(f"  kovanleth: {ours_ir:,}   iostat: {theirs_ir:,}   kovanleth / iostat: {ours_ir / theirs_ir:.4f}")
if peer:
    peer_probe = f"{peer}/bench/devices_probe"
    peer_ir = instructions(ours(2, peer_probe)) - instructions(ours(1, peer_probe))
    print(f"  the peer build ({peer}): {peer_ir:,}   this one / the peer: {ours_ir / peer_ir:.4f}")

def memory(pid):
    fields = {}
    for line in open(f"/proc/{pid}/status"):
        key, _, value = line.partition(":")
        if key in ("VmRSS", "VmHWM"):
            fields[key] = int(value.split()[0])
    for line in open(f"/proc/{pid}/smaps_rollup"):
        key, _, value = line.partition(":")
        if key in ("Pss", "Private_Clean", "Private_Dirty"):
            fields[key] = int(value.split()[0])
    fields["USS"] = fields.pop("Private_Clean") + fields.pop("Private_Dirty")
    return fields

programs = [("this build", program)] + ([("the peer build", f"{peer}/app/kovanleth")] if peer else [])

def windows(label):
    # Every program's windows at the same time, so that they share the load.
    procs = {name: [start([path]) for _ in range(rounds)] for name, path in programs}
    time.sleep(8)  # the start's topology read, then a few samples
    figures = {}
    for name, ps in procs.items():
        for p in ps:
            if p.poll() is not None:
                sys.exit(f"bench-devices: the window ended with {p.returncode}: {p.stderr.read().decode()}")
        figures[name] = [memory(p.pid) for p in ps]
    for ps in procs.values():
        for p in ps:
            p.terminate()
            p.wait()
    print(f"  {label}")
    for name, f in figures.items():
        print(f"    {name + ':':16} VmRSS {mmm([x['VmRSS'] for x in f], 1 / 1024, '{:.2f}')} MiB, "
              f"VmHWM {mmm([x['VmHWM'] for x in f], 1 / 1024, '{:.2f}')} MiB, "
              f"PSS {mmm([x['Pss'] for x in f], 1 / 1024, '{:.2f}')} MiB, "
              f"USS {mmm([x['USS'] for x in f], 1 / 1024, '{:.2f}')} MiB")

print()
print(f"The window watching them (min / median / max of {rounds} windows at once; goal VmRSS <= 8 MiB)")
windows("with its sysfs tree:")
umount("/sys")
windows("its diskstats file alone:")
EOF
