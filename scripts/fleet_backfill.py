#!/usr/bin/env python3
"""Writes the exposition text of a made-up fleet of node_exporter hosts, for
filling a Prometheus (promtool tsdb create-blocks-from openmetrics) or a
VictoriaMetrics (/api/v1/import/prometheus) with the same samples.

Every host has ten devices (disks, partitions, a device-mapper and an md
device, a loop device) with the three discard counters, scraped every
--step seconds over the --minutes before --end. Some hosts reboot (their
counters start again from zero), some stop being scraped before the end,
some are scraped by two jobs (the same values twice), some never discard.

  fleet_backfill.py --hosts 1000 --end 1766630400 --format openmetrics > fleet.om
  fleet_backfill.py --hosts 1000 --end 1766630400 --format prometheus > fleet.prom

The samples follow from --seed alone (printed on standard error), so a
failure replays.
"""
import argparse
import random
import sys

DEVICES = ["sda", "sda1", "sdb", "nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0", "md0", "loop0", "vdc"]
METRICS = [
    ("node_disk_discards_completed", "The total number of discards completed successfully."),
    ("node_disk_discarded_sectors", "The total number of sectors discarded successfully."),
    ("node_disk_discard_time_seconds", "This is the total number of seconds spent by all discards."),
]


def instance_name(host):
    # Long names, as a data centre's host names are: rows must stay apart.
    return "node-%05d.rack-%02d.dc-west.fleet.example:9100" % (host, host % 40)


def plan(args):
    """The hosts' series: (labels, [(time, discards, sectors, seconds)])."""
    rng = random.Random(args.seed)
    times = [args.end - args.step * k for k in range(args.minutes * 60 // args.step, -1, -1)]
    series = []
    for host in range(args.hosts):
        kind = rng.random()
        vanishes = kind < 0.05                 # stops being scraped four steps before the end
        reboots = 0.05 <= kind < 0.10          # counters start again from zero at some scrape
        jobs = ["node", "node-backup"] if 0.10 <= kind < 0.13 else ["node"]
        idle = 0.13 <= kind < 0.30             # never discards
        reboot_at = rng.randrange(len(times) - 3, len(times)) if reboots else None
        end = len(times) - 4 if vanishes else len(times)
        for device in DEVICES:
            rate = 0 if idle or rng.random() < 0.3 else rng.choice([1, 3, 10, 40, 200])
            discards = 0 if idle else rng.randrange(0, 10 ** rng.randrange(1, 9))
            samples = []
            for k in range(end):
                if k == reboot_at:
                    discards = 0
                elif k > 0:
                    discards += rng.randrange(0, rate * args.step + 1) if rate else 0
                sectors = discards * (8 + host % 17)
                seconds = discards * 0.0005
                samples.append((times[k], discards, sectors, seconds))
            for job in jobs:
                series.append(({"device": device, "instance": instance_name(host), "job": job}, samples))
    return series


def labels_text(labels):
    return ",".join('%s="%s"' % (k, labels[k]) for k in sorted(labels))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--hosts", type=int, default=1000)
    parser.add_argument("--minutes", type=int, default=3)
    parser.add_argument("--step", type=int, default=15)
    parser.add_argument("--end", type=int, required=True, help="time of the last scrape, Unix seconds")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--format", choices=["openmetrics", "prometheus"], default="openmetrics")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 31)
    print("fleet_backfill: seed %d, %d hosts" % (args.seed, args.hosts), file=sys.stderr)
    series = plan(args)
    out = sys.stdout
    openmetrics = args.format == "openmetrics"
    for index, (family, help_text) in enumerate(METRICS):
        out.write("# HELP %s %s\n# TYPE %s counter\n" % (family if openmetrics else family + "_total", help_text,
                                                        family if openmetrics else family + "_total"))
        name = family + "_total"
        lines = []
        for labels, samples in series:
            head = "%s{%s} " % (name, labels_text(labels))
            for sample in samples:
                value = sample[1] if index == 0 else sample[2] if index == 1 else sample[3]
                stamp = sample[0] if openmetrics else sample[0] * 1000
                lines.append("%s%s %d\n" % (head, repr(float(value)) if index == 2 else str(value), stamp))
        out.writelines(lines)
    if openmetrics:
        out.write("# EOF\n")


if __name__ == "__main__":
    main()
